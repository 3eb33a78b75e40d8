#include "onboarding/IntroductionSources.h"

#include "Strings.h"

#include <algorithm>

namespace vellumo {

HelperBridgeLook helperBridgeLook(IntroductionHelperLink::Kind kind)
{
    using S = Strings;
    HelperBridgeLook look;
    switch (kind) {
    case IntroductionHelperLink::Kind::checking:
    case IntroductionHelperLink::Kind::connected:
        return look;
    case IntroductionHelperLink::Kind::notInstalled:
        look.title = S::localized("helper.bridge.missingTitle", "Title of the Helper picture while the Helper is not installed.");
        look.text = S::localized("helper.bridge.missingText", "What the Helper is, under its picture.");
        look.actionLabel = S::localized("helper.getHelper", "Button that opens the Helper's download page.");
        look.action = "download";
        break;
    case IntroductionHelperLink::Kind::notPaired:
        look.title = S::localized("helper.bridge.installedTitle", "Title of the Helper picture while it is installed but not connected.");
        look.text = S::localized("helper.bridge.installedText", "How to connect the installed Helper.");
        look.actionLabel = S::localized("helper.connect", "Button that connects the Helper.");
        look.action = "connect";
        break;
    case IntroductionHelperLink::Kind::notRunning:
        look.title = S::localized("helper.settings.notRunningTitle", "Title shown while the Helper is not running.");
        look.text = S::localized("helper.settings.notRunningText", "What to do while the Helper is not running.");
        look.actionLabel = S::localized("helper.settings.openHelper", "Button that opens the Helper.");
        look.action = "open";
        break;
    case IntroductionHelperLink::Kind::outdated:
        look.title = S::localized("helper.settings.outdatedTitle", "Title shown while the Helper is too old.");
        look.text = S::localized("helper.settings.outdatedText", "Why the Helper must be updated.");
        look.actionLabel = S::localized("helper.settings.getUpdate", "Button that opens the Helper's update.");
        look.action = "update";
        break;
    }
    look.isShown = true;
    return look;
}

} // namespace vellumo

namespace vellumo {

std::vector<IntroductionToolRow> introductionToolRows(const std::vector<HelperStatusReport::Provider>& providers)
{
    using State = HelperStatusReport::Provider::State;
    std::vector<IntroductionToolRow> rows;
    for (const char* id : {"claude", "codex", "copilot"}) {
        IntroductionToolRow row;
        row.id = id;
        row.name = HelperModel{id, "default"}.providerName();
        const auto found = std::find_if(providers.begin(), providers.end(),
                                        [&](const HelperStatusReport::Provider& provider) { return provider.id == id; });
        if (found == providers.end() || found->state == State::notInstalled) {
            row.description = Strings::localized("helper.settings.notInstalled", "A tool that is not installed on this computer.");
        } else if (found->state == State::notLoggedIn) {
            row.description = Strings::format("helper.settings.notLoggedIn",
                                              "A tool that is installed but not logged in; the argument is its command.", {row.id});
        } else if (found->state == State::error) {
            row.description = found->message.value_or(
                Strings::localized("helper.settings.detailNotWorking", "A tool that reports an error."));
        } else {
            row.isReady = true;
            row.description = found->version.value_or("");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace vellumo
