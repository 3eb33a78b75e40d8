#pragma once

#include "common/MainThread.h"

namespace vellumo {

// The Qt event loop's thread: work is queued to the application object.
class QtMainThread : public MainThread {
public:
    void post(std::function<void()> work) override;
};

} // namespace vellumo
