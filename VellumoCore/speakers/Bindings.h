#pragma once

#include <filesystem>
#include <map>
#include <optional>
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

    static constexpr const char* fileName = "bindings.json";

    std::string encode() const;
    static std::optional<Bindings> decode(std::string_view json);
    // Nothing when the file is missing, unreadable or does not decode.
    static std::optional<Bindings> read(const std::filesystem::path& meetingFolder);
    // Pretty-printed with sorted keys, atomically. Throws std::system_error.
    static void write(const std::filesystem::path& meetingFolder, const Bindings& bindings);
};

} // namespace vellumo
