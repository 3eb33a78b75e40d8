#pragma once

#include "asking/AskSession.h"
#include "foundation/SerialExecutor.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vellumo {

// Keeps each Ask session as one JSON file, "<ID>.json", in one folder: written on
// every change, read back once at launch. Writes and removals run one at a time
// in request order on the store's own executor.
class AskHistoryStore {
public:
    using Log = std::function<void(const std::string&)>;

    // Sessions untouched for longer are dropped at load.
    static constexpr std::chrono::seconds retention{7776000};
    // Format version written into every file.
    static constexpr int version = 1;

    // "AskSessions" in the application's data folder.
    static std::filesystem::path defaultDirectory();

    // Touches no file; the first save creates the folder.
    explicit AskHistoryStore(std::filesystem::path directory, Log log = {});

    // Every stored session, earliest updatedAt first, after the pending writes.
    // Expired files are removed; a question cut off by a quit comes back failed.
    // A file that cannot be decoded is moved aside to "<name>.bad" and reported
    // once; a file whose name is not its session's id is moved aside the same way,
    // since save and delete could never reach it.
    std::vector<AskSession> load(SystemTime now);
    // Queues the write; a session with no turns that is composing or answered is not stored.
    void save(const AskSession& session);
    // Queues the removal of the session's file; a missing file is no error.
    void remove(const std::string& sessionID);
    // Returns once every write and removal requested so far has run.
    void flush();

    const std::filesystem::path& directory() const { return directory_; }

    static bool isExpired(const AskSession& session, SystemTime now);
    // A queued or answering session becomes failed with the localised interrupted text.
    static AskSession markInterrupted(AskSession session);
    static std::string fileName(const std::string& sessionID) { return sessionID + ".json"; }

private:
    void report(const std::string& message) const;

    std::filesystem::path directory_;
    Log log_;
    // Declared last: destroyed first, so queued writes still find the members above.
    SerialExecutor executor_;
};

} // namespace vellumo
