#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumo {

// A failure of the link to the Helper. Carries no sentence for the user: the
// presentation words each case.
class HelperError : public std::runtime_error {
public:
    enum class Kind {
        outdated,             // the Helper's interface is older than ours (its version, 0 when unread)
        providerNotInstalled, // the tool behind the model is missing (its display name)
        providerNotLoggedIn,  // the tool needs its user to log in (its display name)
        unknownModel,         // the tool does not offer the model ("provider/model")
        failed,               // any other failure (a message)
        notPaired,            // no credentials, or the token was refused
        notRunning,           // the Helper cannot be reached
        busy,                 // the Helper has too many jobs
        timeout,              // the Helper reported that its tool took too long
        requestTimedOut,      // our request ran past its time limit: not a lasting failure
    };

    static HelperError outdated(long long apiVersion) { return HelperError(Kind::outdated, {}, apiVersion); }
    static HelperError providerNotInstalled(std::string name) { return HelperError(Kind::providerNotInstalled, std::move(name)); }
    static HelperError providerNotLoggedIn(std::string name) { return HelperError(Kind::providerNotLoggedIn, std::move(name)); }
    static HelperError unknownModel(std::string model) { return HelperError(Kind::unknownModel, std::move(model)); }
    static HelperError failed(std::string message) { return HelperError(Kind::failed, std::move(message)); }
    static HelperError notPaired() { return HelperError(Kind::notPaired); }
    static HelperError notRunning() { return HelperError(Kind::notRunning); }
    static HelperError busy() { return HelperError(Kind::busy); }
    static HelperError timeout() { return HelperError(Kind::timeout); }
    static HelperError requestTimedOut() { return HelperError(Kind::requestTimedOut); }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    long long apiVersion() const { return apiVersion_; }

    // Failures that make every later request fail too, until the user acts.
    bool isConnectionFailure() const;

    // The reply rule: a non-success reply's error envelope, by its "code"; a body that is
    // no envelope gives failed("Vellumo Helper answered <status>.").
    static HelperError fromResponse(long status, std::string_view body);

    bool operator==(const HelperError& other) const
    {
        return kind_ == other.kind_ && text_ == other.text_ && apiVersion_ == other.apiVersion_;
    }

private:
    explicit HelperError(Kind kind, std::string text = {}, long long apiVersion = 0);
    Kind kind_;
    std::string text_;
    long long apiVersion_ = 0;
};

// The transport rule, for a failure of sending a request or reading its reply:
// cancellation stays cancellation (LanguageCancelled), a refused or lost connection
// becomes notRunning, a request past its time limit requestTimedOut; anything else is
// rethrown unchanged. Call from a catch block.
[[noreturn]] void rethrowHelperTransportFailure();

} // namespace vellumo
