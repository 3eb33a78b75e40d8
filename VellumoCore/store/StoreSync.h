#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellumo {

class Clock;
class Connection;
class SettingsStore;

// Reconciles the index with everything on disk in one run: person files,
// "MeetingGroups.json" and every session folder. Runs inside Store::sync, on
// the store's executor and connection.
namespace StoreSync {

using Progress = std::function<void(std::size_t done, std::size_t total)>;

// In this order: (with a support folder) person rows from the person files in
// one transaction, rows of people whose file is gone removed (the user's own
// person is kept: its file is written again when it is next needed), then the
// groups mirrored; every session folder ingested newest first, each failure
// logged and passed over; then the meetings whose folders are gone removed.
// A missing sessions root counts as empty; one that exists but cannot be
// listed is logged and leaves every meeting row as it is. Throws the error of
// the people, group or removal step.
// Returns the folders not taken in because the index stayed locked by another
// connection past its busy timeout: from the first such folder on, the rest are
// passed over (each would wait as long) and nothing is removed, for a later run.
std::vector<std::string> run(const std::filesystem::path& sessionsRoot, Connection& connection,
         const std::optional<std::filesystem::path>& supportFolder, const Progress& progress,
         const SettingsStore& defaults, const Clock& clock);

// Deletes every meeting whose folder name is not in `present` (its rows
// follow by cascade). No enclosing transaction: the first failure stops it.
void removeVanished(const std::set<std::string>& present, Connection& connection);

// Deletes the rows of people other than the user whose record file is not in
// the people folder. Does nothing (and logs) when the folder exists but cannot
// be listed. Throws SQLiteError.
void removePeopleWithoutFiles(const std::filesystem::path& peopleFolder, Connection& connection);

} // namespace StoreSync

} // namespace vellumo
