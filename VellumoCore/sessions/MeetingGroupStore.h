#pragma once

#include "foundation/SerialExecutor.h"
#include "foundation/SharedQueues.h"
#include "sessions/MeetingGroup.h"

#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

class Clock;
class Connection;

// The one writer of "MeetingGroups.json". An actor: its operations run one
// at a time on its own executor and hand back futures. It keeps nothing but
// the folder; each operation reads the file afresh and writes it whole.
class MeetingGroupStore {
public:
    // The errors of the edits.
    class GroupError : public std::runtime_error {
    public:
        enum class Kind { duplicateName, noSuchGroup, emptyName };
        GroupError(Kind kind, std::string text = {});
        Kind kind;
        std::string text; // the clashing name, or the identifier asked for
        bool operator==(const GroupError& other) const { return kind == other.kind && text == other.text; }
    };

    // The file exists but can be neither read nor moved aside; it is kept as it is.
    class DamagedFileError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr std::size_t maxNameLength = 60;

    explicit MeetingGroupStore(std::filesystem::path support);
    MeetingGroupStore(std::filesystem::path support, const Clock& clock);

    // The groups by ordinal. A missing file is seeded with the defaults; a
    // damaged one is moved aside first, and kept (DamagedFileError) when it
    // cannot be.
    std::future<std::vector<MeetingGroup>> groups();
    std::future<MeetingGroup> create(std::string name);
    std::future<void> rename(std::string id, std::string name);
    std::future<void> reorder(std::vector<std::string> ids);
    std::future<void> remove(std::string id);

    // Replaces the index's meeting_groups rows with the file's groups (none
    // when the file is missing or damaged). A file that is there but could not
    // be read leaves the rows as they are and gives false. Throws SQLiteError.
    static bool mirrorGroups(const std::filesystem::path& support, Connection& connection);
    static void writeTable(Connection& connection, std::vector<MeetingGroup> groups);

    static void writeFile(const std::filesystem::path& support, const std::vector<MeetingGroup>& groups);
    static std::filesystem::path fileURL(const std::filesystem::path& support);
    static std::optional<std::vector<MeetingGroup>> readQuietly(const std::filesystem::path& support);
    // The six default names, in the user's language now.
    static std::vector<std::string> seedGroups();

private:
    std::vector<MeetingGroup> readGroups();
    std::string nowText() const;

    std::filesystem::path support_;
    const Clock& clock_;
    SerialExecutor executor_{SharedQueues::meetingGroups};
};

} // namespace vellumo
