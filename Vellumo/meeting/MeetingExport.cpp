#include "meeting/MeetingExport.h"

#include "meeting/MeetingCopy.h"

#include "foundation/FileSystem.h"
#include "foundation/SharedFile.h"
#include "sessions/TrackFiles.h"

#include <ctime>
#include <system_error>

namespace vellumo {

namespace MeetingExport {

std::string suggestedName(const std::string& title, const std::optional<SystemTime>& startedAt)
{
    std::string name = title;
    if (startedAt) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(*startedAt);
        std::tm local{};
        char stamp[32] = {};
        if (localtime_r(&seconds, &local) && std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M", &local) > 0)
            name += std::string(" ") + stamp;
    }
    for (auto& c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '-';
    return name;
}

bool transcript(const MeetingPageDocument& document, TranscriptVersion version, const std::string& title,
                const std::optional<SystemTime>& startedAt, TranscriptFormat format, MeetingExportPanels& panels)
{
    Transcript shown = document.original;
    shown.segments = document.segments(version);
    SpeakerNames names;
    for (const auto& [label, name] : document.speakerNames) names[label] = name;
    const auto extension = std::string(fileExtension(format));
    const auto chosen = panels.chooseSaveFile(ui::MeetingCopy::headerExport(), suggestedName(title, startedAt) + "." + extension,
                                              extension);
    if (!chosen) return false;
    // A file the user shares: the user's umask, and nothing half-written or hidden left behind.
    if (const auto error = writeSharedFile(*chosen, TranscriptExporter::render(shown, format, title, std::nullopt, names))) {
        panels.alert(ui::MeetingCopy::exportTranscriptFailed(), error.message());
        return false;
    }
    return true;
}

bool audio(const std::filesystem::path& folder, MeetingExportPanels& panels)
{
    std::vector<std::filesystem::path> tracks;
    std::error_code error;
    for (const auto& track : TrackFiles::all)
        if (std::filesystem::exists(folder / track.fileName, error)) tracks.push_back(folder / track.fileName);
    const auto target = panels.chooseFolder(ui::MeetingCopy::exportAudioPrompt(), ui::MeetingCopy::exportAudioAction());
    if (!target) return false;
    std::vector<std::string> clashes;
    for (const auto& track : tracks)
        if (std::filesystem::exists(*target / track.filename(), error)) clashes.push_back(track.filename().string());
    if (!clashes.empty() && !panels.confirmReplace(clashes)) return false;
    for (const auto& track : tracks) {
        // Each copy is whole or not there, so a failed copy never leaves half a file in place of
        // one the reader had; it gets the user's umask, not the archive's owner-only mode.
        if (const auto failed = copySharedFile(track, *target / track.filename())) {
            panels.alert(ui::MeetingCopy::exportAudioFailed(track.filename().string()), failed.message());
            return false;
        }
    }
    panels.reveal(tracks.empty() ? *target : *target / tracks.front().filename());
    return true;
}

} // namespace MeetingExport

} // namespace vellumo
