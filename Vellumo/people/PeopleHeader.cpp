#include "people/PeopleHeader.h"

#include "chrome/PageHeaderLayout.h"

namespace vellumo {

double PeopleHeader::cardTopPadding() const { return ui::MeetingHeaderCollapse::contentInset(collapsed_, identityHeight_); }

bool PeopleHeader::setIdentityHeight(double height)
{
    if (collapsed_ || height == identityHeight_) return false;
    identityHeight_ = height;
    return true;
}

bool PeopleHeader::scrolled(double offset, bool screenReader)
{
    const bool next = ui::MeetingHeaderCollapse::shouldCollapse(collapsed_, !screenReader, offset, identityHeight_);
    if (next == collapsed_) return false;
    collapsed_ = next;
    return true;
}

bool PeopleHeader::expand()
{
    if (!collapsed_) return false;
    collapsed_ = false;
    return true;
}

} // namespace vellumo
