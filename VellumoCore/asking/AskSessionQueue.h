#pragma once

#include "foundation/Iso8601.h"

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

struct AskSession;

// One admitted question waiting for its turn.
struct AskQueueItem {
    std::string id;        // canonical upper-case UUID, fresh per admission
    std::string sessionID; // the session it belongs to
    std::string question;  // as admitted (trimmed)
    SystemTime enqueuedAt{};

    bool operator==(const AskQueueItem&) const = default;
};

// Every session's waiting questions in one first-in-first-out line: a question of
// one session never overtakes an earlier one of another.
struct AskSessionQueue {
    std::vector<AskQueueItem> items; // oldest first

    bool operator==(const AskSessionQueue&) const = default;

    void enqueue(AskQueueItem item) { items.push_back(std::move(item)); }
    // The next item whose session is still listed; items of deleted sessions met on
    // the way are dropped.
    std::optional<AskQueueItem> popNext(const std::vector<AskSession>& sessions);
    std::optional<AskQueueItem> dequeue();
    void removeSession(const std::string& sessionID);
    bool contains(const std::string& sessionID) const;
};

// What the holder of the borrowed answering model sees happen.
enum class AskBorrowEvent { enqueued, queueEmptied, paneDisappeared, modelKindChanged };
// What it does about it.
enum class AskBorrowAction { none, cancelIdleTimeout, startIdleTimeout, transferModelKind };

struct AskBorrowPolicy {
    static AskBorrowAction action(AskBorrowEvent event);
};

} // namespace vellumo
