/*
 * Connects QML's request for the drafts singleton with the instance the program installed for that
 * engine, and passes on changes in draft activity. install has to come before QML first asks for
 * the singleton, or create makes an idle one.
 */
#include "drafts/qt/DraftsEnvironment.h"

#include <QDesktopServices>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>

namespace vellumo {

namespace {
// QPointer turns null when its environment is destroyed, so create falls back instead of returning
// a dangling pointer.
std::map<QQmlEngine*, QPointer<DraftsEnvironment>>& installed()
{
    static std::map<QQmlEngine*, QPointer<DraftsEnvironment>> map;
    return map;
}
} // namespace

DraftsEnvironment::DraftsEnvironment(QObject* parent) : QObject(parent)
{
    openMailLink = [](const std::string& url) {
        const QUrl link(QString::fromStdString(url));
        // Other schemes are refused before the desktop is asked to open anything.
        return link.scheme() == QLatin1String("mailto") && QDesktopServices::openUrl(link);
    };
}

void DraftsEnvironment::install(QQmlEngine& engine, DraftsEnvironment& environment)
{
    installed()[&engine] = &environment;
    // The address serves only as a key here. Erasing it keeps a later engine at the same address
    // from finding this entry.
    QObject::connect(&engine, &QObject::destroyed, [key = &engine] { installed().erase(key); });
}

DraftsEnvironment* DraftsEnvironment::create(QQmlEngine* engine, QJSEngine*)
{
    const auto found = installed().find(engine);
    if (found != installed().end() && found->second) {
        // The installer owns this object; without the mark the QML engine could delete it.
        QJSEngine::setObjectOwnership(found->second, QJSEngine::CppOwnership);
        return found->second;
    }
    // A page shown without the program around it (a test, a preview) still works; it
    // just never hears of drafts being written.
    return new DraftsEnvironment(nullptr);
}

void DraftsEnvironment::applyActivity(Table writing, int generation)
{
    // A new generation alone still notifies: with an equal table, going from 3 to 4 means a
    // writing ended.
    if (writing == writing_ && generation == generation_) return;
    writing_ = std::move(writing);
    generation_ = generation;
    Q_EMIT activityChanged();
}

std::set<ShareDraftKind> DraftsEnvironment::writingFor(const std::string& meeting) const
{
    const auto found = writing_.find(meeting);
    return found == writing_.end() ? std::set<ShareDraftKind>{} : found->second;
}

} // namespace vellumo
