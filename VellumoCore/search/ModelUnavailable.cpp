/*
 * Builds an error message that includes the engine's own text, which is read by rethrowing the
 * stored exception.
 */
#include "search/ModelUnavailable.h"

namespace vellumo {

namespace {

std::string describe(const std::exception_ptr& underlying)
{
    try {
        if (underlying)
            std::rethrow_exception(underlying);
    } catch (const std::exception& error) {
        return std::string("embedding model unavailable: ") + error.what();
    } catch (...) {
    }
    return "embedding model unavailable";
}

} // namespace

// The base class is initialised first, so describe reads the pointer before it is moved.
ModelUnavailable::ModelUnavailable(std::exception_ptr underlying)
    : std::runtime_error(describe(underlying))
    , underlying(std::move(underlying))
{
}

} // namespace vellumo
