#pragma once

#include "foundation/AccessToken.h"

#include "language/HelperError.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace vellumo {

class SecretStore;
class SettingsStore;

// The pairing with the Helper: its loopback port and the shared token sent as the bearer
// token of every request. The port lives in the settings ("helperPort"), the token in the
// Secret Service (service "com.tessaloom.vellumo.helper", account "token").
struct HelperCredentials {
    std::uint16_t port = 0;
    std::string token;

    static constexpr std::uint16_t defaultPort = 47291;
    static constexpr std::string_view defaultSecretService = "com.tessaloom.vellumo.helper";
    static constexpr std::string_view secretAccount = "token";

    // None without a positive port (the secret store is then not asked) or without a token.
    static std::optional<HelperCredentials> load(const SettingsStore& settings, SecretStore& secrets,
                                                 std::string_view service = defaultSecretService);
    // Stores the token, then the port: a token that could not be stored fails the save
    // (SecretStoreError) and leaves the port unwritten, so a pairing never looks made
    // without its token.
    static void save(std::uint16_t port, const std::string& token, SettingsStore& settings, SecretStore& secrets,
                     std::string_view service = defaultSecretService);
    static void clear(SettingsStore& settings, SecretStore& secrets, std::string_view service = defaultSecretService);

    // Fills the bytes from a secure random source; false when it cannot.
    using RandomSource = AccessToken::RandomSource;
    static RandomSource systemRandom();
    // 32 random bytes in URL-safe Base64 without padding: 43 characters. Throws when the
    // random source fails.
    static std::string generateToken(const RandomSource& random = systemRandom());

    bool operator==(const HelperCredentials&) const = default;
};

// What the Helper reports of itself and of its providers (the AI tools it drives).
struct HelperStatusReport {
    struct Provider {
        enum class State { ready, notInstalled, notLoggedIn, error };
        std::string id;
        State state = State::ready;
        std::optional<std::string> version;
        std::vector<std::string> models;
        std::optional<std::string> message;
        bool operator==(const Provider&) const = default;
    };

    long long apiVersion = 0;
    std::string helperVersion;
    std::vector<Provider> providers;

    // None unless every required field is there with its type and every state is known.
    static std::optional<HelperStatusReport> decode(std::string_view json);
    std::string encode() const;
    bool operator==(const HelperStatusReport&) const = default;
};

// Asks the Helper for its status over its loopback HTTP interface.
struct HelperClient {
    HelperCredentials credentials;
    std::chrono::seconds timeout{15};

    // "http://127.0.0.1:<port>".
    static std::string baseURL(std::uint16_t port);

    // Throws HelperError (by the reply and transport rules), LanguageCancelled, or an
    // unmapped transport failure. A report whose apiVersion is below 1, or that does not
    // decode, is outdated.
    HelperStatusReport status(std::stop_token stop = {}) const;
};

} // namespace vellumo
