#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

namespace vellumo {

// An exclusive flock(2) on a file, held until the object goes away. Marks the
// index database as in use by this process so another running instance never
// deletes or rebuilds it underneath.
class AdvisoryLock {
public:
    // Takes the lock without waiting. nullopt with `error` set to
    // resource_unavailable_try_again when another holder has it, or the
    // error of opening the file.
    static std::optional<AdvisoryLock> tryAcquire(const std::filesystem::path& path, std::error_code& error);

    AdvisoryLock(AdvisoryLock&& other) noexcept;
    AdvisoryLock& operator=(AdvisoryLock&& other) noexcept;
    AdvisoryLock(const AdvisoryLock&) = delete;
    AdvisoryLock& operator=(const AdvisoryLock&) = delete;
    ~AdvisoryLock();

private:
    explicit AdvisoryLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace vellumo
