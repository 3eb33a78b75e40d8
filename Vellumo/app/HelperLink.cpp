#include "app/HelperLink.h"

#include "helper/HelperConnectionModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace vellumo::HelperLink {

HelperSettingsSection::LinkState linkState(const HelperConnectionModel& helper)
{
    using K = HelperConnectionModel::State::Kind;
    using L = HelperSettingsSection::LinkState;
    switch (helper.state().kind) {
    case K::connected: return L::connected;
    case K::notRunning: return L::notRunning;
    case K::outdated: return L::outdated;
    case K::notPaired: break;
    }
    return L::notPaired;
}

HelperConnection connection(HelperConnectionModel* helper)
{
    if (!helper) return {};
    const auto& report = helper->state().report;
    const auto state = linkState(*helper);
    // Looking for the application on disk matters only while the link is down.
    const bool down = state == HelperSettingsSection::LinkState::notPaired || state == HelperSettingsSection::LinkState::notRunning;
    return HelperSettingsSection::connection(helper->hasStatus(), state,
                                             report ? report->providers : std::vector<HelperStatusReport::Provider>{},
                                             helper->hasStatus() && down && helper->isInstalled());
}

HelperActionHandlers actions(std::weak_ptr<HelperConnectionModel> helper, std::function<void(const std::string& url)> openURL)
{
    HelperActionHandlers handlers;
    handlers.copy = [](const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); };
    handlers.openURL = std::move(openURL);
    handlers.pair = [helper] {
        if (auto model = helper.lock()) model->pair();
    };
    handlers.openHelper = [helper] {
        if (auto model = helper.lock()) model->openHelper();
    };
    handlers.downloadPage = HelperConnectionModel::downloadPage;
    return handlers;
}

} // namespace vellumo::HelperLink
