#pragma once

#include "foundation/Iso8601.h"
#include "database/SQLValue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class Connection;
class SettingsStore;
struct Transcript;

// Reads one session folder into the index in one transaction. Files whose
// size and modification time match their source_files row are not read again.
// Runs on the Store's executor, on its one connection.
namespace MeetingIngest {

struct FileStamp {
    std::int64_t size = 0;
    double mtime = 0; // seconds since 1970, with fraction
};

// The index's variant names.
inline constexpr const char* original = "original";
inline constexpr const char* corrected = "corrected";

// Ingests `folder` and returns its meeting id. Throws the first error; after
// "BEGIN IMMEDIATE" every error rolls the folder's rows back. Self binding and
// voice matching run only when both sessionsRoot and supportFolder are given.
// A folder whose meeting id already belongs to another folder that still
// holds that meeting (a copy) is logged and skipped: the row stays with the
// original.
//
// Change detection is by stamp (size and modification time) alone, "meta.json"
// included: a folder in which nothing changed costs one stat per file and a
// few queries by key, and no file is read. The steps that must run on every
// ingest either are such queries (pruning, self binding, voice matching) or
// depend only on files whose stamps are compared (participations of the
// lines, the group).
std::string ingest(const std::filesystem::path& folder, Connection& connection,
                   const std::optional<std::filesystem::path>& sessionsRoot,
                   const std::optional<std::filesystem::path>& supportFolder, const SettingsStore& defaults,
                   SystemTime now);

std::optional<FileStamp> fileStamp(const std::filesystem::path& file);
bool isUnchanged(const std::string& name, const std::filesystem::path& folder, const std::string& id,
                 Connection& connection) noexcept;
// Records the file's current stamp, or forgets it when the file is gone.
void noteSourceFile(const std::string& name, const std::filesystem::path& folder, const std::string& id,
                    Connection& connection);
void applyGroup(const std::filesystem::path& folder, const std::string& id, Connection& connection);

// Appends one row's values for Connection::insertRows.
template <typename... Values>
void appendRow(std::vector<SQLValue>& values, Values&&... row)
{
    (values.emplace_back(std::forward<Values>(row)), ...);
}

// "mic" for the label "me", "system" for every other label.
std::string trackForLabel(const std::string& label);

// A document's "created_at" as whole seconds since 1970; 0 when it does not parse.
std::int64_t isoSeconds(const std::string& text);

// Transcripts and segments.
void clearVariant(const std::string& variant, const std::string& id, Connection& connection);
void ingestOriginal(const std::filesystem::path& folder, const std::string& id, Connection& connection);
void ingestCorrected(const std::filesystem::path& folder, const std::string& id, Connection& connection);

// Summary with the user's edits laid over it.
void ingestSummary(const std::filesystem::path& folder, const std::string& id, Connection& connection);

// Chunk vectors from "embeddings.json".
void ingestEmbeddings(const std::filesystem::path& folder, const std::string& id, Connection& connection);

// Participations and bindings. A binding that names a person without a row
// whose record file exists imports that record first, so a person written by
// an attempt that rolled back is reused rather than made again.
void addSegmentParticipations(const std::string& id, Connection& connection);
void ingestSpeakers(const std::filesystem::path& folder, const std::string& id, Connection& connection);
void applyBindings(const std::filesystem::path& folder, const std::string& id, Connection& connection,
                   const std::optional<std::filesystem::path>& supportFolder, SystemTime now);
void pruneParticipations(const std::filesystem::path& folder, const std::string& id, Connection& connection);
void bindSelfLabels(const std::string& id, const std::filesystem::path& sessionsRoot,
                    const std::filesystem::path& supportFolder, Connection& connection, SystemTime now);

// Voice matching of the unbound system-track voices.
void matchVoices(const std::string& id, const std::filesystem::path& sessionsRoot,
                 const std::filesystem::path& supportFolder, Connection& connection, const SettingsStore& defaults,
                 SystemTime now);
std::string nextVoiceName(const std::vector<std::string>& existingNames);

} // namespace MeetingIngest

} // namespace vellumo
