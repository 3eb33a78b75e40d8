#pragma once

#include "../core/settings/LogCapture.h"
#include "sessions/Transcript.h"
#include "TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vellumo::test {

// Session folders under a temporary sessions root, written the way transcription writes them.
class SessionFolders {
public:
    const std::filesystem::path& root() const { return dir_.path(); }

    std::filesystem::path add(const std::string& name, int segments, const std::string& model = "large-v3")
    {
        std::filesystem::path folder = dir_ / name;
        std::filesystem::create_directories(folder);
        Transcript transcript;
        transcript.engine = "whisper";
        transcript.model = model;
        transcript.createdAt = "2026-03-05T14:00:00Z";
        for (int i = 0; i < segments; ++i)
            transcript.segments.push_back({i % 2 ? "them" : "me", i * 2000, i * 2000 + 1500,
                                           "line number " + std::to_string(i) + " of the meeting", 0.9f, 0.4f});
        transcript.write(folder);
        return folder;
    }
    static bool has(const std::filesystem::path& folder, const std::string& file)
    {
        return std::filesystem::exists(folder / file);
    }
    static void touch(const std::filesystem::path& folder, const std::string& file, const std::string& text = "")
    {
        writeText(folder / file, text);
    }

private:
    TempDir dir_;
};

// The messages of the records a capture collected, in order.
inline std::vector<std::string> messagesOf(LogCapture& log)
{
    std::vector<std::string> result;
    for (const auto& record : log.records()) result.push_back(record.message);
    return result;
}
inline std::size_t countOf(LogCapture& log, const std::string& message)
{
    auto all = messagesOf(log);
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
}
inline bool anyStartsWith(LogCapture& log, const std::string& prefix)
{
    auto all = messagesOf(log);
    return std::any_of(all.begin(), all.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
}

} // namespace vellumo::test
