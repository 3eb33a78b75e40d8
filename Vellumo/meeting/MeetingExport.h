#pragma once

#include "meeting/MeetingPageDocument.h"

#include "foundation/Iso8601.h"
#include "sessions/TranscriptExport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// Where exported files go: the desktop's save and folder panels (the portal where there is
// one), and the file manager. The page's tests put their own in.
class MeetingExportPanels {
public:
    virtual ~MeetingExportPanels() = default;
    // The file the reader chose (the panel asked before replacing one), or none when cancelled.
    virtual std::optional<std::filesystem::path> chooseSaveFile(const std::string& title, const std::string& suggestedName,
                                                                const std::string& extension) = 0;
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& title, const std::string& action) = 0;
    // Asked before files of the same names in the chosen folder are replaced.
    virtual bool confirmReplace(const std::vector<std::string>& names) = 0;
    virtual void reveal(const std::filesystem::path& item) = 0;
    virtual void alert(const std::string& title, const std::string& message) = 0;
};

// A meeting's transcript and tracks written where the reader chooses. Each returns true once
// the files are written; a cancelled panel writes nothing, and a failed write is told in an
// alert and leaves no half-written file in place of one the reader had.
namespace MeetingExport {
// The name the save panel offers: the title and the start's local date and time ("Budget
// 2025-03-14 10-00"), with the characters a file name cannot hold replaced by dashes.
std::string suggestedName(const std::string& title, const std::optional<SystemTime>& startedAt);
// The transcript the reader sees: the version on show with the corrections and the speakers'
// names.
bool transcript(const MeetingPageDocument& document, TranscriptVersion version, const std::string& title,
                const std::optional<SystemTime>& startedAt, TranscriptFormat format, MeetingExportPanels& panels);
// The meeting's track files, copied into a folder the reader chooses (asked before files of the
// same names are replaced), then shown in the file manager.
bool audio(const std::filesystem::path& folder, MeetingExportPanels& panels);
} // namespace MeetingExport

} // namespace vellumo
