#pragma once

#include "database/SQLValue.h"
#include "database/SourceFiles.h"
#include "foundation/Iso8601.h"
#include "store/MeetingIngest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class Connection;

// The steps of an ingest, for the ingest's own files only.
namespace MeetingIngest {

using SourceFiles::FileStamp;
using SourceFiles::fileStamp;
using SourceFiles::isUnchanged;
using SourceFiles::noteSourceFile;
using SourceFiles::noteStamp;

// The index's variant names.
inline constexpr const char* original = "original";
inline constexpr const char* corrected = "corrected";

void applyGroup(const std::filesystem::path& folder, const std::string& id, Connection& connection);

// Appends one row's values for Connection::insertRows.
template <typename... Values>
void appendRow(std::vector<SQLValue>& values, Values&&... row)
{
    (values.emplace_back(std::forward<Values>(row)), ...);
}

// A document's "created_at" as whole seconds since 1970; 0 when it does not parse.
std::int64_t isoSeconds(const std::string& text);

// Transcripts and segments.
void clearVariant(const std::string& variant, const std::string& id, Connection& connection);
// The steps that read a file answer false when it exists but could not be read:
// they then leave the rows as they were, and the caller leaves the file's stamp
// unrecorded so that the next ingest reads it again.
bool ingestOriginal(const std::filesystem::path& folder, const std::string& id, Connection& connection);
bool ingestCorrected(const std::filesystem::path& folder, const std::string& id, Connection& connection);

// Summary with the user's edits laid over it; false (rows kept) when either file
// exists but could not be read.
bool ingestSummary(const std::filesystem::path& folder, const std::string& id, Connection& connection);

// Chunk vectors from "embeddings.json".
bool ingestEmbeddings(const std::filesystem::path& folder, const std::string& id, Connection& connection);

// Participations and bindings. A binding that names a person without a row
// whose record file exists imports that record first, so a person written by
// an attempt that rolled back is reused rather than made again.
void addSegmentParticipations(const std::string& id, Connection& connection);
// False (rows kept) when "speakers.json" exists but could not be read.
bool ingestSpeakers(const std::filesystem::path& folder, const std::string& id, Connection& connection);
bool applyBindings(const std::filesystem::path& folder, const std::string& id, Connection& connection,
                   const std::optional<std::filesystem::path>& supportFolder, SystemTime now);
void pruneParticipations(const std::filesystem::path& folder, const std::string& id, Connection& connection);
void bindSelfLabels(const std::string& id, const std::filesystem::path& sessionsRoot,
                    const std::filesystem::path& supportFolder, Connection& connection, SystemTime now);

// Voice matching of the unbound system-track voices.
void matchVoices(const std::string& id, const std::filesystem::path& sessionsRoot,
                 const std::filesystem::path& supportFolder, Connection& connection, const SettingsStore& defaults,
                 SystemTime now);

} // namespace MeetingIngest

} // namespace vellumo
