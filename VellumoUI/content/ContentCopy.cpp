#include "content/ContentCopy.h"

#include "Strings.h"

namespace vellumo::ui {

std::string ProgressViewCopy::cancel()
{
    return Strings::localized("action.cancel", "Dismisses a panel without doing anything.");
}

std::string SpeakerPlaceholderCopy::pending()
{
    return Strings::localized("live.speaker.pending", "Tooltip and VoiceOver label for the placeholder shown where a "
                                                      "live speaker's name will appear once speakers are worked out.");
}

} // namespace vellumo::ui
