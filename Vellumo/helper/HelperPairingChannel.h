#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vellumo {

struct HelperCredentials;

// Hands the pairing token to the Helper privately: over the Unix socket the Helper listens
// on in the user's runtime folder, and only after the kernel confirmed that the listening
// process belongs to this user. The token never travels in a URL that any handler of a
// scheme could receive. One JSON line per connection:
// {"action":"pair","token":"…","port":47291} or {"action":"unpair","token":"…"}.
class HelperPairingChannel {
public:
    // "helper-pairing.sock" in the application's runtime folder.
    static std::filesystem::path defaultSocketPath();

    explicit HelperPairingChannel(std::filesystem::path socket, uid_t expectedPeer = ::getuid());

    // False when no Helper listens, the listener is another user's, or the line could not be written.
    bool pair(const HelperCredentials& credentials) const;
    bool unpair(const std::string& token) const;

private:
    bool send(const std::string& line) const;

    std::filesystem::path socket_;
    uid_t expectedPeer_;
};

} // namespace vellumo
