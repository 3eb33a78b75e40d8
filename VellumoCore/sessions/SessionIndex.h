#pragma once

#include "sessions/Session.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace vellumo {

// The application's list of recorded meetings as the session folders show them,
// newest first, with a change counter. It does not watch the file system: it
// changes only on `reload`. Used on one thread (the main thread); the main
// window observes it through an adapter.
class SessionIndex {
public:
    enum class Change { sessions, revision };
    using Observer = std::function<void(Change)>;
    using ObserverToken = std::uint64_t;

    // Reads the root once before returning.
    explicit SessionIndex(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    const std::vector<Session>& sessions() const { return sessions_; }
    // Raised by one each time `sessions` takes a different value; 0 at construction.
    std::int64_t revision() const { return revision_; }

    // Re-reads the root. A list equal to the current one changes nothing and tells
    // nobody; otherwise observers hear of `sessions`, then of `revision`. Never fails:
    // an unreadable root gives an empty list.
    void reload();

    ObserverToken observe(Observer observer);
    void removeObserver(ObserverToken token);

private:
    void notify(Change change);

    std::filesystem::path root_;
    std::vector<Session> sessions_;
    std::int64_t revision_ = 0;
    std::map<ObserverToken, Observer> observers_;
    ObserverToken nextToken_ = 1;
};

} // namespace vellumo
