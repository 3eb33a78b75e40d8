#include "PeopleScreen.h"

#include "common/qt/QmlSingleton.h"
#include "people/qt/PeopleViewModel.h"
#include "shell/AppController.h"
#include "shell/PeopleFeature.h"

#include "playback/PulseMeetingOutput.h"

#include <QQmlComponent>
#include <QQuickWindow>

namespace vellumo {

PeopleScreen::PeopleScreen(AppController& controller, QQmlEngine& engine, MainThread& mainThread)
{
    // Voice samples play through the sound server the meeting player uses.
    view_ = std::make_unique<PeopleViewModel>(controller.people().peopleModel(), mainThread, [] {
        return std::make_shared<PulseMeetingOutput>(PulseMeetingOutput::Options{std::nullopt, std::nullopt, "Vellumo"});
    });
    QmlSingleton<PeopleViewModel>::install(engine, *view_);
}

PeopleScreen::~PeopleScreen() = default;

void PeopleScreen::place(QQmlEngine& engine, QQuickWindow& window)
{
    auto* people = new QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/Vellumo/App/qml/PeopleDestination.qml")), &window);
    if (people->isError()) qWarning("vellumo: %s", qPrintable(people->errorString()));
    window.setProperty("peoplePane", QVariant::fromValue(people));
}

} // namespace vellumo
