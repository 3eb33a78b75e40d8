#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumo {

// A secret the store could not write, read or remove (no Secret Service, a locked or
// refused keyring).
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Secrets of the user, one per service and account.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // None when there is no such secret; throws SecretStoreError when the store cannot be asked.
    virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;
    // Replaces any secret of the service and account; throws SecretStoreError.
    virtual void write(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // Removing a secret that is not there is no failure; throws SecretStoreError.
    virtual void remove(std::string_view service, std::string_view account) = 0;
};

} // namespace vellumo
