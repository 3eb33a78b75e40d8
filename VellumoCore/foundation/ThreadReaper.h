#pragma once

#include <thread>

namespace vellumo {

// Joins threads whose owner was destroyed on the thread itself: a thread cannot join
// itself, and detaching would leave it running past everything it may still touch at
// exit. Adopted threads are joined one after another on the reaper's own thread, which
// is started on first use and joined, with whatever it still holds, when the program ends.
struct ThreadReaper {
    static void adopt(std::thread thread);
};

} // namespace vellumo
