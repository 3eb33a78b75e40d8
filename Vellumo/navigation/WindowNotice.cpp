#include "navigation/WindowNotice.h"

#include "Strings.h"

namespace vellumo {

WindowNotice WindowNotice::settingsDamaged(const std::optional<std::filesystem::path>& keptAs,
                                           const std::filesystem::path& settingsFile)
{
    WindowNotice notice;
    notice.title = Strings::localized("window.notice.settingsDamaged.title",
                                      "Title of the notice shown once when the settings file could not be used at launch.");
    if (keptAs)
        notice.message = Strings::format("window.notice.settingsDamaged.keptAs",
                                         "The settings started over because their file was damaged; the argument is where the "
                                         "damaged file was kept.",
                                         {keptAs->string()});
    else
        notice.message = Strings::format("window.notice.settingsDamaged.leftInPlace",
                                         "The settings file could not be used and was left where it is; the argument is its "
                                         "path. Changes are not saved this time.",
                                         {settingsFile.string()});
    return notice;
}

std::string WindowNotice::dismissLabel()
{
    return Strings::localized("window.notice.dismiss", "Button that closes a notice shown over the main window.");
}

} // namespace vellumo
