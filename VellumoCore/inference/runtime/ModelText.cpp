#include "inference/runtime/ModelText.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellumo::inference {

namespace {

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

std::string readModelText(const std::filesystem::path& path, std::uint64_t limit)
{
    const std::string name = path.filename().string();
    // Non-blocking, so opening a FIFO returns at once; it is refused below as not a regular file.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) throw ModelTextError(fmt::format("cannot read {}: {}", name, std::strerror(errno)));
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) throw ModelTextError(fmt::format("cannot read {}: {}", name, std::strerror(errno)));
    if (!S_ISREG(status.st_mode)) throw ModelTextError(fmt::format("{} is not a regular file", name));
    if (static_cast<std::uint64_t>(status.st_size) > limit)
        throw ModelTextError(fmt::format("{} is larger than any model file of its kind ({} bytes)", name, status.st_size));
    std::string text;
    text.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw ModelTextError(fmt::format("cannot read {}: {}", name, std::strerror(errno)));
        }
        if (got == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (text.size() + static_cast<std::size_t>(got) > limit)
            throw ModelTextError(fmt::format("{} is larger than any model file of its kind", name));
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

nlohmann::json parseModelJson(std::string_view text, std::string_view name)
{
    // The parser itself keeps its nesting on the heap; the callback stops it at the first value
    // that opens deeper than the limit, before such a value exists.
    const nlohmann::json::parser_callback_t depthLimit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start)
            && depth >= kModelJsonDepthLimit)
            throw ModelTextError("nests deeper than any model file");
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), depthLimit);
    } catch (const ModelTextError& e) {
        throw ModelTextError(fmt::format("{} {}", name, e.what()));
    } catch (const nlohmann::json::exception& e) {
        throw ModelTextError(fmt::format("{} is not JSON: {}", name, e.what()));
    }
}

} // namespace vellumo::inference
