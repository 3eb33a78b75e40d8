/*
 * Stores, looks up and clears passwords through libsecret's blocking calls, so each method holds
 * its caller until the service has answered. All three find an item by the same two attributes of
 * one schema, and turn a `GError` into a `SecretStoreError` through `fail`.
 */
#include "platform/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <memory>

namespace vellumo {

namespace {

const SecretSchema* schema()
{
    // Static because libsecret gets its address. The flag makes lookups go by the attributes
    // alone, without comparing the schema name; the null entry ends the attribute list.
    static const SecretSchema value = {
        "com.tessaloom.vellumo.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

// Takes ownership of `raw`, so the error is freed as the exception leaves, after its message has
// been copied.
[[noreturn]] void fail(const char* what, GError* raw)
{
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    throw SecretStoreError(std::string(what) + ": " + (error && error->message ? error->message : "unknown error"));
}

} // namespace

std::optional<std::string> SecretServiceStore::read(std::string_view service, std::string_view account)
{
    GError* error = nullptr;
    // A `string_view` need not end in a null character, which the C calls rely on, hence the
    // copies.
    std::string s(service), a(account);
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(),
                                                nullptr);
    if (error) fail("the Secret Service could not be read", error);
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

void SecretServiceStore::write(std::string_view service, std::string_view account, std::string_view secret)
{
    GError* error = nullptr;
    std::string s(service), a(account), value(secret), label = std::string(service) + " " + std::string(account);
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (error) fail("the Secret Service refused the secret", error);
    if (!stored) throw SecretStoreError("the Secret Service refused the secret");
}

void SecretServiceStore::remove(std::string_view service, std::string_view account)
{
    GError* error = nullptr;
    std::string s(service), a(account);
    // The result is ignored on purpose: false without an error means that nothing matched, which
    // counts as removed.
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (error) fail("the Secret Service could not remove the secret", error);
}

} // namespace vellumo
