#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace vellumo {

// The embedding model could not be prepared; `underlying` is the engine's own error.
class ModelUnavailable : public std::runtime_error {
public:
    explicit ModelUnavailable(std::exception_ptr underlying);

    std::exception_ptr underlying;
};

} // namespace vellumo
