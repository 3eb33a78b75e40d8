/*
 * Keeps the pairing with the Helper and asks it for its status. The port and token are stored in
 * two places, and `load` yields credentials only when both can be read. `status` sends the token
 * with its request, then passes the reply through `HelperStatusReport::decode`, which accepts a
 * report as a whole or not at all; transport failures, error replies and unusable reports each
 * leave as exceptions.
 */
#include "language/HelperClient.h"

#include "foundation/AccessToken.h"
#include "foundation/Json.h"
#include "language/HttpExchange.h"
#include "platform/SecretStore.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <algorithm>

namespace vellumo {

std::optional<HelperCredentials> HelperCredentials::load(const SettingsStore& settings, SecretStore& secrets,
                                                         std::string_view service)
{
    // A missing setting reads as 0 and is turned away with the other bad ports. The range check
    // must come before the cast to 16 bits, where 112827 would wrap to 47291 and pass for a real
    // port.
    long long port = settings.integer(Settings::Key::helperPort).value_or(0);
    if (port <= 0 || port > 65535) return std::nullopt;
    std::optional<std::string> token;
    try {
        token = secrets.read(service, secretAccount);
    } catch (const SecretStoreError&) {
        // A secret store that cannot be read looks the same to the caller as no pairing; other
        // exceptions pass through.
        return std::nullopt;
    }
    if (!token) return std::nullopt;
    return HelperCredentials{static_cast<std::uint16_t>(port), *token};
}

void HelperCredentials::save(std::uint16_t port, const std::string& token, SettingsStore& settings,
                             SecretStore& secrets, std::string_view service)
{
    secrets.write(service, secretAccount, token);
    settings.set(Settings::Key::helperPort, static_cast<long long>(port));
}

void HelperCredentials::clear(SettingsStore& settings, SecretStore& secrets, std::string_view service)
{
    // If removing the token throws, the port setting stays as it was. Once the token is gone,
    // `load` returns none even with a port left behind.
    secrets.remove(service, secretAccount);
    settings.remove(Settings::Key::helperPort);
}

HelperCredentials::RandomSource HelperCredentials::systemRandom() { return AccessToken::systemRandom(); }

std::string HelperCredentials::generateToken(const RandomSource& random) { return AccessToken::generate(random); }

namespace {

std::optional<HelperStatusReport::Provider::State> stateFromText(const std::string& text)
{
    using State = HelperStatusReport::Provider::State;
    if (text == "ready") return State::ready;
    if (text == "notInstalled") return State::notInstalled;
    if (text == "notLoggedIn") return State::notLoggedIn;
    if (text == "error") return State::error;
    return std::nullopt;
}

const char* toText(HelperStatusReport::Provider::State state)
{
    using State = HelperStatusReport::Provider::State;
    // Without a default case, compilers can warn when a new state is not handled; the return below
    // covers values outside the enumeration. A new state also needs its text in `stateFromText`,
    // or `decode` will reject what `encode` writes.
    switch (state) {
    case State::ready: return "ready";
    case State::notInstalled: return "notInstalled";
    case State::notLoggedIn: return "notLoggedIn";
    case State::error: return "error";
    }
    return "error";
}

// Missing and null both mean no value; only a wrong type clears `ok`. The flag is not set back to
// true here, so one flag can collect the result of several calls.
std::optional<std::string> optionalText(const Json& object, const char* key, bool& ok)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

std::optional<HelperStatusReport> HelperStatusReport::decode(std::string_view text)
{
    auto json = parseJson(text);
    if (!json || !json->is_object()) return std::nullopt;
    HelperStatusReport report;
    auto version = json->find("apiVersion");
    auto helperVersion = json->find("helperVersion");
    auto providers = json->find("providers");
    // The end checks come first in each pair, so an absent key is not dereferenced. An empty
    // provider list is valid.
    if (version == json->end() || !exactInteger(*version) || helperVersion == json->end() || !helperVersion->is_string() ||
        providers == json->end() || !providers->is_array())
        return std::nullopt;
    report.apiVersion = *exactInteger(*version);
    report.helperVersion = helperVersion->get<std::string>();
    for (const auto& entry : *providers) {
        if (!entry.is_object()) return std::nullopt;
        Provider provider;
        auto id = entry.find("id");
        auto state = entry.find("state");
        auto models = entry.find("models");
        if (id == entry.end() || !id->is_string() || state == entry.end() || !state->is_string() ||
            models == entry.end() || !models->is_array())
            return std::nullopt;
        auto known = stateFromText(state->get<std::string>());
        // One unknown state rejects the whole report, not just its provider, and `status` then
        // reports the Helper as outdated.
        if (!known) return std::nullopt;
        provider.id = id->get<std::string>();
        provider.state = *known;
        for (const auto& model : *models) {
            if (!model.is_string()) return std::nullopt;
            provider.models.push_back(model.get<std::string>());
        }
        bool ok = true;
        provider.version = optionalText(entry, "version", ok);
        provider.message = optionalText(entry, "message", ok);
        if (!ok) return std::nullopt;
        report.providers.push_back(std::move(provider));
    }
    return report;
}

std::string HelperStatusReport::encode() const
{
    Json providerList = Json::array();
    for (const auto& provider : providers) {
        Json entry{{"id", provider.id}, {"state", toText(provider.state)}, {"models", provider.models}};
        // Absent optionals are left out instead of written as null; `decode` reads either form
        // back as no value.
        if (provider.version) entry["version"] = *provider.version;
        if (provider.message) entry["message"] = *provider.message;
        providerList.push_back(entry);
    }
    return compactJson(Json{{"apiVersion", apiVersion}, {"helperVersion", helperVersion}, {"providers", providerList}});
}

std::string HelperClient::baseURL(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

HelperStatusReport HelperClient::status(std::stop_token stop) const
{
    HttpExchange::Request request;
    request.url = baseURL(credentials.port) + "/status";
    request.headers = {"Authorization: Bearer " + credentials.token};
    // The same limit applies to connecting and to idle time separately, so it does not bound the
    // whole exchange.
    request.connectTimeout = timeout;
    request.idleTimeout = timeout;
    HttpExchange::Response response;
    try {
        response = HttpExchange::perform(request, stop);
    } catch (...) {
        // Takes no argument, so it has to be called inside the handler, while the exception is
        // still current. It must throw: a return would carry on with an empty response.
        rethrowHelperTransportFailure();
    }
    // Checked before decoding, because the body of any other reply is read as an error and not as
    // a report.
    if (response.status != 200) throw HelperError::fromResponse(response.status, response.body);
    auto report = HelperStatusReport::decode(response.body);
    // With no readable report there is no version to pass on, so 0 stands in. A decoded version of
    // 1 or more is accepted, however high.
    if (!report) throw HelperError::outdated(0);
    if (report->apiVersion < 1) throw HelperError::outdated(report->apiVersion);
    return std::move(*report);
}

} // namespace vellumo
