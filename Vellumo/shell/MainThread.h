#pragma once

#include <functional>

namespace vellumo {

// The thread that owns the models views observe. Work posted from any thread runs
// there later, one item at a time, in the order it was posted.
class MainThread {
public:
    virtual ~MainThread() = default;
    virtual void post(std::function<void()> work) = 0;
};

} // namespace vellumo
