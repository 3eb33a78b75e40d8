#include "sessions/SessionIndex.h"

#include "sessions/SessionStore.h"

namespace vellumo {

SessionIndex::SessionIndex(std::filesystem::path root) : root_(std::move(root)) { reload(); }

void SessionIndex::reload()
{
    std::vector<Session> fresh = SessionStore::listSessions(root_);
    if (fresh == sessions_) return;
    sessions_ = std::move(fresh);
    notify(Change::sessions);
    ++revision_;
    notify(Change::revision);
}

SessionIndex::ObserverToken SessionIndex::observe(Observer observer)
{
    ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void SessionIndex::removeObserver(ObserverToken token) { observers_.erase(token); }

void SessionIndex::notify(Change change)
{
    // Copied so that an observer may remove itself while being told.
    auto observers = observers_;
    for (auto& [token, observer] : observers) {
        if (observer) observer(change);
    }
}

} // namespace vellumo
