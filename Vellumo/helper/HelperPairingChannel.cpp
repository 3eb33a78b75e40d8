/*
 * Delivers one JSON line to the Helper over a Unix socket once the listener's user is confirmed.
 * pair and unpair only build the line; send opens a fresh connection for each, checks the peer and
 * then writes. The failures checked along the way all come back as false, and no reply is read.
 */
#include "helper/HelperPairingChannel.h"

#include "foundation/AppPaths.h"
#include "foundation/FileDescriptor.h"
#include "language/HelperClient.h"
#include "log/PipelineLog.h"

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cstring>

namespace vellumo {

std::filesystem::path HelperPairingChannel::defaultSocketPath() { return AppPaths::runtimeRoot() / "helper-pairing.sock"; }

HelperPairingChannel::HelperPairingChannel(std::filesystem::path socket, uid_t expectedPeer)
    : socket_(std::move(socket)), expectedPeer_(expectedPeer)
{
}

bool HelperPairingChannel::pair(const HelperCredentials& credentials) const
{
    // dump() without an indent stays on one line and escapes line breaks inside strings, so the
    // added "\n" is the only one and marks the end.
    return send(nlohmann::json{{"action", "pair"}, {"token", credentials.token}, {"port", credentials.port}}.dump() + "\n");
}

bool HelperPairingChannel::unpair(const std::string& token) const
{
    return send(nlohmann::json{{"action", "unpair"}, {"token", token}}.dump() + "\n");
}

bool HelperPairingChannel::send(const std::string& line) const
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_.string();
    // The terminating null must fit too: with the 108 bytes Linux gives sun_path, 107 characters
    // pass and 108 are refused.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return false;
    // A listener that stops reading must not hold the main thread.
    timeval limit{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;

    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer)) return false;
    // Must come before the first write, since the line carries the token.
    if (peer.uid != expectedPeer_) {
        PipelineLog::log(PipelineStage::app, PipelineSeverity::warn, std::nullopt, PipelinePrivacy::safe,
                         "helper pairing refused: the socket belongs to another user");
        return false;
    }
    std::size_t written = 0;
    while (written < line.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = ::send(fd.get(), line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A stream socket may accept part of the line, so the next round continues after the bytes
        // already taken.
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace vellumo
