#pragma once

#include <pulse/operation.h>

namespace vellumo {

// Our reference to a libpulse operation, dropped when the waiter goes out of scope.
struct PulseOperationRef {
    pa_operation* op;
    ~PulseOperationRef()
    {
        if (op != nullptr) pa_operation_unref(op);
    }
};

} // namespace vellumo
