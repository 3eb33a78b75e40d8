/*
 * Hands out waiting questions from the front of the queue, drops those of removed sessions, and
 * maps borrow events to actions through a table.
 */
#include "asking/AskSessionQueue.h"

#include "asking/AskSession.h"

#include <algorithm>
#include <array>

namespace vellumo {

std::optional<AskQueueItem> AskSessionQueue::popNext(const std::vector<AskSession>& sessions)
{
    // Items whose session is no longer listed are discarded for good. With items for A and B and
    // only B listed, B's item is returned and the queue ends up empty.
    while (!items.empty()) {
        AskQueueItem item = std::move(items.front());
        items.erase(items.begin());
        if (std::any_of(sessions.begin(), sessions.end(), [&item](const AskSession& s) { return s.id == item.sessionID; }))
            return item;
    }
    return std::nullopt;
}

std::optional<AskQueueItem> AskSessionQueue::dequeue()
{
    if (items.empty())
        return std::nullopt;
    AskQueueItem item = std::move(items.front());
    items.erase(items.begin());
    return item;
}

void AskSessionQueue::removeSession(const std::string& sessionID)
{
    std::erase_if(items, [&sessionID](const AskQueueItem& item) { return item.sessionID == sessionID; });
}

bool AskSessionQueue::contains(const std::string& sessionID) const
{
    return std::any_of(items.begin(), items.end(), [&sessionID](const AskQueueItem& item) { return item.sessionID == sessionID; });
}

AskBorrowAction AskBorrowPolicy::action(AskBorrowEvent event)
{
    // The event's numeric value is the index, so the entries must follow the order of
    // AskBorrowEvent and cover its values.
    static constexpr std::array<AskBorrowAction, 4> table{AskBorrowAction::cancelIdleTimeout, AskBorrowAction::startIdleTimeout,
                                                         AskBorrowAction::none, AskBorrowAction::transferModelKind};
    return table[static_cast<std::size_t>(event)];
}

} // namespace vellumo
