#pragma once

#include "foundation/SessionFiles.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumo {

// "bindings.json": which person each speaker label of a meeting is, and how that was decided.
struct Bindings {
    struct Entry {
        std::string speakerID;
        std::string method; // "self", "auto", "new", "manual"
        std::optional<double> score;
        std::string boundAt; // ISO 8601

        bool operator==(const Entry&) const = default;
    };

    std::map<std::string, Entry> labels;

    static constexpr const char* fileName = SessionFiles::bindings.data();

    std::string encode() const;
    static std::optional<Bindings> decode(std::string_view json);
    // Nothing when the file is missing, unreadable or does not decode.
    static std::optional<Bindings> read(const std::filesystem::path& meetingFolder);

    // The file is there but could not be read or decoded: a change would lose what it holds.
    class DamagedError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // The bindings to change and write back: empty when there is no file; DamagedError
    // when there is one that cannot be read or decoded, so it is never written over.
    static Bindings readForChange(const std::filesystem::path& meetingFolder);
    // True when the file is missing or reads and decodes.
    static bool isIntactOrAbsent(const std::filesystem::path& meetingFolder);
    // Pretty-printed with sorted keys, atomically. Throws std::system_error.
    static void write(const std::filesystem::path& meetingFolder, const Bindings& bindings);
};

} // namespace vellumo
