#include "inference/runtime/ModelText.h"

#include "foundation/JsonNesting.h"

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
    // Refused before any of it is built. (The library's parser callback could stop it at the
    // first value that opens too deep, but that parser walks each object again as it closes: a
    // tokenizer with a quarter million entries loaded a tenth slower, and twice as slow in the
    // sanitizer build the tests run.)
    if (!jsonNestingWithin(text, kModelJsonDepthLimit)) throw ModelTextError(fmt::format("{} nests deeper than any model file", name));
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw ModelTextError(fmt::format("{} is not JSON: {}", name, e.what()));
    }
}

} // namespace vellumo::inference
