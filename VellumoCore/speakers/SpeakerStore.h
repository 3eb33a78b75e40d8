#pragma once

#include "foundation/Iso8601.h"
#include "speakers/SpeakerRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class Connection;

// Keeps person files, "bindings.json" files and index rows in step.
struct SpeakerStore {
    // Inserts or updates the speakers row; an existing row keeps its created_at. Throws SQLiteError.
    static void upsertSpeaker(const SpeakerRecord& record, Connection& connection, SystemTime now);

    static std::optional<std::filesystem::path> meetingFolder(const std::string& meetingID,
                                                              const std::filesystem::path& sessionsRoot,
                                                              Connection& connection);
    static std::vector<std::filesystem::path> meetingFolders(const std::string& speakerID,
                                                             const std::filesystem::path& sessionsRoot,
                                                             Connection& connection);
    // Removes the person's entries from the folder's "bindings.json". Touches no row.
    static void unbindSpeaker(const std::string& speakerID, const std::filesystem::path& meetingFolder);
    // Removes a person: the bindings naming them are rewritten, then the row goes (its
    // participations keep no person), and only then the person's files. When the row
    // cannot go, the bindings are put back and the files stay.
    static void deleteSpeaker(const std::string& speakerID, const std::filesystem::path& supportFolder,
                              const std::filesystem::path& sessionsRoot, Connection& connection);
    // Upserts a row for every person file; false when a file could not be read. Throws SQLiteError.
    static bool importSpeakerFiles(const std::filesystem::path& supportFolder, Connection& connection);
    // The user's own person, made (file first, then row) when there is none.
    // When its row is there but its file cannot be loaded, the file is
    // written again from the row under the same id.
    static SpeakerRecord ensureSelfSpeaker(const std::filesystem::path& supportFolder, Connection& connection,
                                           const std::string& name, SystemTime now);
    // Folds one person into another. The bindings and the kept person's file are
    // rewritten first, then the rows change in one transaction; the merged person's
    // files are removed only after it commits. When the rows cannot change, the
    // rewritten files are put back, so files and rows never name someone gone.
    static void mergeSpeaker(const std::string& removedID, const std::string& keptID,
                             const std::filesystem::path& supportFolder, const std::filesystem::path& sessionsRoot,
                             Connection& connection, SystemTime now);
    // Binds (or, without a speaker, unbinds) one label of one meeting in its
    // "bindings.json" and in the index, then records the file's new stamp.
    static void applyBindings(const std::string& meetingID, const std::string& label,
                              const std::optional<std::string>& speakerID, const std::string& method,
                              std::optional<double> score, const std::filesystem::path& sessionsRoot,
                              Connection& connection, SystemTime now);
};

} // namespace vellumo
