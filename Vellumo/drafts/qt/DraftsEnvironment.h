#pragma once

#include "drafts/ShareDraftKind.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

class QQmlEngine;
class QJSEngine;

namespace vellumo {

// What every meeting's drafts share (`DraftsEnvironment` of Vellumo.Drafts): the draft
// activity of the whole program, where people's names are kept, how a draft is asked for and
// how a mail link is opened. The composition root installs one and feeds it the activity.
class DraftsEnvironment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int generation READ generation NOTIFY activityChanged)
public:
    using Table = std::map<std::string, std::set<ShareDraftKind>>;

    // Not default-constructible, so that QML always asks `create` for the installed one.
    explicit DraftsEnvironment(QObject* parent);
    static DraftsEnvironment* create(QQmlEngine* engine, QJSEngine*);
    // The instance `create` gives this engine; without one, each engine gets an idle one.
    static void install(QQmlEngine& engine, DraftsEnvironment& environment);

    // The latest activity: which kinds are written for which meeting, and how many
    // writings have ended. Tells the pages only when something changed.
    void applyActivity(Table writing, int generation);
    std::set<ShareDraftKind> writingFor(const std::string& meeting) const;
    int generation() const { return generation_; }

    std::filesystem::path speakers;
    std::function<void(ShareDraftKind, const std::filesystem::path&)> writeOnDemand;
    // Opens a "mailto:" link in the desktop's mail application; true when it was handed over.
    std::function<bool(const std::string& url)> openMailLink;

Q_SIGNALS:
    void activityChanged();

private:
    Table writing_;
    int generation_ = 0;
};

} // namespace vellumo
