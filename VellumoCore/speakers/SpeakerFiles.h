#pragma once

#include "speakers/SpeakerRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The person record files of the "Speakers" folder.
struct SpeakerFiles {
    // The "Speakers" folder beside the index database in the support folder.
    static std::filesystem::path folder(const std::filesystem::path& supportFolder);
    // Safe to use as a file name: not empty, no "/", "\" or "..", no control characters.
    static bool isValidID(std::string_view id);
    // A picture name the person `id` may have deleted with them: a plain file name
    // that is no record and that no other person's record names.
    static bool isOwnPicture(const std::string& picture, const std::string& id,
                             const std::filesystem::path& peopleFolder);

    static std::optional<SpeakerRecord> load(const std::string& id, const std::filesystem::path& peopleFolder);
    // Every decodable "*.json", sorted by id. `unread` (when given) counts the files
    // that are there but could not be read.
    static std::vector<SpeakerRecord> loadAll(const std::filesystem::path& peopleFolder, int* unread = nullptr);
    // Throws std::system_error (invalid_argument for an unsafe id or picture name).
    static void write(const SpeakerRecord& record, const std::filesystem::path& peopleFolder);
    // Deletes the person's picture (unless it is `keptPicture`) and record file;
    // a record file that no longer decodes goes too. Never fails.
    static void remove(const std::string& id, const std::filesystem::path& peopleFolder,
                       const std::optional<std::string>& keptPicture = std::nullopt);
};

} // namespace vellumo
