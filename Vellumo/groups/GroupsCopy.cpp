#include "groups/GroupsCopy.h"

#include "Strings.h"
#include "common/CopyFormatting.h"

namespace vellumo::ui::GroupsCopy {

std::string failureRead()
{
    return Strings::localized("settings.groups.failure.read", "The meeting groups could not be read.");
}
std::string failureSave()
{
    return Strings::localized("settings.groups.failure.save", "A meeting group edit could not be saved.");
}
std::string failureEmptyName()
{
    return Strings::localized("settings.groups.failure.emptyName", "A meeting group was left without a name.");
}
std::string failureGone()
{
    return Strings::localized("settings.groups.failure.gone", "A meeting group disappeared before an edit completed.");
}
std::string meetingCount(std::int64_t count)
{
    return Strings::plural("settings.groups.meetingCount", "How many meetings a group contains.", count);
}
std::string description()
{
    return Strings::localized("settings.groups.description", "How groups work: filed automatically, changeable by hand, safe to delete.");
}
std::string nameField()
{
    return Strings::localized("settings.groups.nameField", "The field holding an existing group's name.");
}
std::string deleteNamed(const std::string& groupName)
{
    return Strings::format("settings.groups.delete", "Deletes one group, named.", {groupName});
}
std::string rowLabel(const std::string& groupName, const std::string& meetingCount)
{
    return Strings::format("settings.groups.rowLabel", "One group row: its name, then how many meetings are filed under it.", {groupName, meetingCount});
}
std::string newField()
{
    return Strings::localized("settings.groups.newField", "Placeholder where a new group is named.");
}
std::string add()
{
    return Strings::localized("settings.groups.add", "Creates a group from the name typed beside it.");
}
std::string duplicate(const std::string& name)
{
    return Strings::format("settings.groups.failure.duplicate", "A meeting group already has the entered name.", {name});
}
std::string duplicateGuidance(const std::string& name)
{
    return Strings::format("settings.groups.failure.duplicateGuidance",
                           "A duplicate meeting group name, followed by ways to resolve it.", {name});
}
bool isDuplicate(const std::string& message)
{
    // U+FFFC stands in for the name, so the words around it can be found in any language.
    static constexpr std::string_view marker = "\xEF\xBF\xBC";
    return fillsTemplate(duplicate(std::string(marker)), marker, message);
}

} // namespace vellumo::ui::GroupsCopy
