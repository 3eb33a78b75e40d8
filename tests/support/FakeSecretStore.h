#pragma once

#include "platform/SecretStore.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace vellumo::test {

// Secrets in memory; each operation can be made to fail.
class FakeSecretStore : public SecretStore {
public:
    std::optional<std::string> read(std::string_view service, std::string_view account) override
    {
        std::lock_guard lock(mutex);
        ++reads;
        if (failReads) throw SecretStoreError("no Secret Service");
        auto found = secrets.find({std::string(service), std::string(account)});
        if (found == secrets.end()) return std::nullopt;
        return found->second;
    }
    void write(std::string_view service, std::string_view account, std::string_view secret) override
    {
        std::lock_guard lock(mutex);
        if (failWrites) throw SecretStoreError("the keyring is locked");
        secrets[{std::string(service), std::string(account)}] = std::string(secret);
    }
    void remove(std::string_view service, std::string_view account) override
    {
        std::lock_guard lock(mutex);
        secrets.erase({std::string(service), std::string(account)});
    }

    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::string> secrets;
    bool failReads = false;
    bool failWrites = false;
    int reads = 0;
};

} // namespace vellumo::test
