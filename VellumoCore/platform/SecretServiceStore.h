#pragma once

#include "platform/SecretStore.h"

namespace vellumo {

// Secrets in the desktop's Secret Service (over libsecret), found by the attributes
// "service" and "account", kept in the default collection. Without a running Secret
// Service every call fails with SecretStoreError.
class SecretServiceStore : public SecretStore {
public:
    std::optional<std::string> read(std::string_view service, std::string_view account) override;
    void write(std::string_view service, std::string_view account, std::string_view secret) override;
    void remove(std::string_view service, std::string_view account) override;
};

} // namespace vellumo
