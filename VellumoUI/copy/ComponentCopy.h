#pragma once

#include <cstdint>
#include <string>
#include <optional>

namespace vellumo::ui {

namespace ChipCopy {
std::string accessibilityLabel(const std::string& label, const std::string& detail);
std::string opensTranscript();
} // namespace ChipCopy

namespace MeetingRowCopy {
std::string rowMoreParticipants(std::int64_t hiddenCount);
std::string rowRetry();
std::string rowMarkerTranscript();
std::string rowMarkerTranscriptHelp();
std::string rowMarkerSummary();
std::string rowMarkerSummaryHelp();
std::string resultNotSummarised();
std::string resultWith(const std::string& participants);
std::string resultLabel(const std::string& title, const std::string& metadataLine);
} // namespace MeetingRowCopy

namespace StatusCopy {
std::string done();
std::string pending();
std::string failed();
std::string cancelled();
std::string recording();
std::string working();
std::string workingSlowly();
} // namespace StatusCopy

namespace MachineAttributionCopy {
std::string chosen();
std::string written();
std::string reported();
std::string jobReported();
std::string namedJobReported(const std::string& jobName);
std::string modelDownloadReported();
std::string filedBySummariser();
} // namespace MachineAttributionCopy

namespace ProgressCopy {
std::string cancel(const std::string& jobName);
std::string summarising();
std::string summaryPart(std::int64_t part, std::int64_t partCount);
std::string summaryFinal();
} // namespace ProgressCopy

namespace ModelFileCopy {
std::string ready(const std::string& sizeOnDisk);
std::string filesMissing();
std::string incomplete(const std::string& downloaded, const std::string& missingDetail);
std::string downloadSize(const std::string& size);
std::string downloadSizePurpose(const std::string& size, const std::string& purpose);
std::string downloading(const std::string& percentage, const std::string& totalSize);
std::string checking();
std::string actionDownload();
std::string actionFinish();
} // namespace ModelFileCopy

namespace TranscriptLineCopy {
std::string reviewed();
std::string reviewedDescription();
std::string edited();
std::string editedHelp();
std::string uncertain();
std::string uncertainHelp();
std::string uncertainLabel();
std::string original(const std::string& earlierWording);
} // namespace TranscriptLineCopy

namespace Separator {
std::string middot();
} // namespace Separator

namespace TranscriptLineCopy {
// A marker's accessibility name, followed by what the line said before when it changed.
std::string reviewedLabel(const std::optional<std::string>& earlierWording);
std::string editedLabel(const std::optional<std::string>& earlierWording);
std::string editedWithOriginal(const std::string& label, const std::optional<std::string>& earlierWording);
} // namespace TranscriptLineCopy

} // namespace vellumo::ui
