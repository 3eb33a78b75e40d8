/*
 * Chooses what the introduction shows for a Helper link that is not up: one title, one text and
 * one action, or nothing. The answer depends on the connection passed in, and no state is kept.
 */
#include "onboarding/IntroductionSources.h"

#include "helper/HelperCopy.h"

namespace vellumo {

std::optional<HelperBridgeLook> helperBridgeLook(const HelperConnection& connection)
{
    namespace Copy = ui::HelperCopy;
    using K = HelperConnection::Kind;
    const auto missing = [] {
        return HelperBridgeLook{Copy::bridgeMissingTitle(), Copy::bridgeMissingText(), Copy::bridgeDownload(),
                                HelperAction{HelperAction::Kind::getHelper, {}}};
    };
    switch (connection.kind) {
    case K::checking:
    case K::connected:
        return std::nullopt;
    case K::notInstalled:
        return missing();
    case K::notPaired:
        return HelperBridgeLook{Copy::bridgeInstalledTitle(), Copy::bridgeInstalledText(), Copy::connect(),
                                HelperAction{HelperAction::Kind::connect, {}}};
    case K::notRunning:
        // Not running covers both an app that is absent and one that is there; just the second
        // goes on to the card.
        if (!connection.appInstalled) return missing();
        [[fallthrough]];
    case K::outdated:
        // A card without an action gives nothing, since the look has to carry one.
        if (const auto card = HelperToolPresentation::toolsCard(connection); card && card->action)
            return HelperBridgeLook{card->title, card->text, card->actionTitle, *card->action};
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace vellumo
