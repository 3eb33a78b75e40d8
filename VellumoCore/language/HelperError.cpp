#include "language/HelperError.h"

#include "foundation/Json.h"
#include "language/HttpExchange.h"
#include "language/LanguageEngine.h"

namespace vellumo {

namespace {

std::string describe(HelperError::Kind kind, const std::string& text, long long version)
{
    switch (kind) {
    case HelperError::Kind::outdated: return "the Helper is outdated (API version " + std::to_string(version) + ")";
    case HelperError::Kind::providerNotInstalled: return "the Helper's provider is not installed: " + text;
    case HelperError::Kind::providerNotLoggedIn: return "the Helper's provider is not logged in: " + text;
    case HelperError::Kind::unknownModel: return "the Helper does not offer the model " + text;
    case HelperError::Kind::failed: return "the Helper failed: " + text;
    case HelperError::Kind::notPaired: return "the Helper is not paired";
    case HelperError::Kind::notRunning: return "the Helper is not running";
    case HelperError::Kind::busy: return "the Helper is busy";
    case HelperError::Kind::timeout: return "the Helper's tool took too long";
    case HelperError::Kind::requestTimedOut: return "the Helper did not answer in time";
    }
    return "the Helper failed";
}

} // namespace

HelperError::HelperError(Kind kind, std::string text, long long apiVersion)
    : std::runtime_error(describe(kind, text, apiVersion)), kind_(kind), text_(std::move(text)), apiVersion_(apiVersion)
{
}

bool HelperError::isConnectionFailure() const
{
    switch (kind_) {
    case Kind::outdated:
    case Kind::providerNotInstalled:
    case Kind::providerNotLoggedIn:
    case Kind::unknownModel:
    case Kind::notPaired:
    case Kind::notRunning: return true;
    default: return false;
    }
}

HelperError HelperError::fromResponse(long status, std::string_view body)
{
    auto envelope = parseJson(body);
    const Json* error = nullptr;
    if (envelope && envelope->is_object()) {
        auto found = envelope->find("error");
        if (found != envelope->end() && found->is_object()) error = &*found;
    }
    if (!error || !error->contains("code") || !error->contains("message") || !(*error)["code"].is_string() ||
        !(*error)["message"].is_string())
        return failed("Vellumo Helper answered " + std::to_string(status) + ".");
    std::string code = (*error)["code"].get<std::string>();
    std::string message = (*error)["message"].get<std::string>();
    if (code == "unauthorized") return notPaired();
    if (code == "provider_not_installed") return providerNotInstalled(message);
    if (code == "provider_not_logged_in") return providerNotLoggedIn(message);
    if (code == "unknown_model") return unknownModel(message);
    if (code == "busy") return busy();
    if (code == "timeout") return timeout();
    return failed(message);
}

void rethrowHelperTransportFailure()
{
    try {
        throw;
    } catch (const HttpExchange::TransportError& error) {
        switch (error.kind()) {
        case HttpExchange::TransportError::Kind::cancelled: throw LanguageCancelled();
        case HttpExchange::TransportError::Kind::timedOut: throw HelperError::requestTimedOut();
        case HttpExchange::TransportError::Kind::cannotConnect:
        case HttpExchange::TransportError::Kind::connectionLost: throw HelperError::notRunning();
        case HttpExchange::TransportError::Kind::other: throw;
        }
        throw;
    }
}

} // namespace vellumo
