#pragma once

#include "foundation/Iso8601.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class Connection;
class SettingsStore;

// Reads one session folder into the index in one transaction. Files whose
// size and modification time match their source_files row are not read again.
// Runs on the Store's executor, on its one connection.
namespace MeetingIngest {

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

} // namespace MeetingIngest

} // namespace vellumo
