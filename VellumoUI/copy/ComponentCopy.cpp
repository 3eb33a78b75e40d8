#include "copy/ComponentCopy.h"

#include "Strings.h"

namespace vellumo::ui {

namespace ChipCopy {
std::string accessibilityLabel(const std::string& label, const std::string& detail)
{
    return Strings::format("accessibility.labelDetail", "An accessibility label followed by explanatory detail.", {label, detail});
}
std::string opensTranscript()
{
    return Strings::localized("meetings.result.opensTranscript", "A meeting result opens its transcript.");
}
} // namespace ChipCopy

namespace MeetingRowCopy {
std::string rowMoreParticipants(std::int64_t hiddenCount)
{
    return Strings::format("meetings.row.moreParticipants", "How many additional participants do not fit in a meeting row.", {static_cast<long long>(hiddenCount)});
}
std::string rowRetry()
{
    return Strings::localized("meetings.row.retry", "Runs a failed pipeline again from the row.");
}
std::string rowMarkerTranscript()
{
    return Strings::localized("meetings.row.marker.transcript", "Plate saying a transcript exists.");
}
std::string rowMarkerTranscriptHelp()
{
    return Strings::localized("meetings.row.marker.transcriptHelp", "Tooltip on the transcript plate.");
}
std::string rowMarkerSummary()
{
    return Strings::localized("meetings.row.marker.summary", "Plate saying a summary exists.");
}
std::string rowMarkerSummaryHelp()
{
    return Strings::localized("meetings.row.marker.summaryHelp", "Tooltip on the summary plate.");
}
std::string resultNotSummarised()
{
    return Strings::localized("meetings.result.notSummarised", "Marks a meeting nothing has summarised.");
}
std::string resultWith(const std::string& participants)
{
    return Strings::format("meetings.result.with", "Names who was in a meeting.", {participants});
}
std::string resultLabel(const std::string& title, const std::string& metadataLine)
{
    return Strings::format("meetings.result.label", "A meeting in a result list: its title, then its metadata line.", {title, metadataLine});
}
} // namespace MeetingRowCopy

namespace StatusCopy {
std::string done() { return Strings::localized("meeting.header.done", "Completed status."); }
std::string pending() { return Strings::localized("status.pending", "Pending status."); }
std::string failed() { return Strings::localized("status.failed", "Failed status."); }
std::string cancelled() { return Strings::localized("status.cancelled", "Cancelled status."); }
std::string recording()
{
    return Strings::localized("recording.sidebar.title", "Heading of the sidebar's recording card.");
}
std::string working() { return Strings::localized("status.working", "Working status."); }
std::string workingSlowly()
{
    return Strings::localized("status.workingSlowly", "Working status, slower than usual.");
}
} // namespace StatusCopy

namespace MachineAttributionCopy {
std::string chosen()
{
    return Strings::localized("machine.chosen", "Attributes a choice to a model running on this Mac.");
}
std::string written()
{
    return Strings::localized("machine.written", "Attributes completed text to a model running on this Mac.");
}
std::string reported()
{
    return Strings::localized("machine.reported", "Attributes a status report to a model running on this Mac.");
}
std::string jobReported()
{
    return Strings::localized("machine.job.reported", "Attributes a status report to a job running on this Mac.");
}
std::string namedJobReported(const std::string& jobName)
{
    return Strings::format("machine.namedJob.reported", "Attributes a status report to a named job running on this Mac.", {jobName});
}
std::string modelDownloadReported()
{
    return Strings::localized("machine.modelDownload.reported", "Attributes progress to the model download running on this Mac.");
}
std::string filedBySummariser()
{
    return Strings::localized("machine.filedBySummariser", "Says the summariser chose a meeting's group.");
}
} // namespace MachineAttributionCopy

namespace ProgressCopy {
std::string cancel(const std::string& jobName)
{
    return Strings::format("progress.cancel", "Cancels the named background job.", {jobName});
}
std::string summarising()
{
    return Strings::localized("meeting.header.summarising", "A summary is being written.");
}
std::string summaryPart(std::int64_t part, std::int64_t partCount)
{
    return Strings::format("progress.summary.part", "Current summary part and total parts.", {static_cast<long long>(part), static_cast<long long>(partCount)});
}
std::string summaryFinal()
{
    return Strings::localized("progress.summary.final", "The final summary is being written.");
}
} // namespace ProgressCopy

namespace ModelFileCopy {
std::string ready(const std::string& sizeOnDisk)
{
    return Strings::format("modelFile.ready", "Downloaded model size stored on this Mac.", {sizeOnDisk});
}
std::string filesMissing()
{
    return Strings::localized("modelFile.filesMissing", "A model download is incomplete without a more specific file name.");
}
std::string incomplete(const std::string& downloaded, const std::string& missingDetail)
{
    return Strings::format("modelFile.incomplete", "Downloaded model size, missing-file detail, then reassurance that downloading resumes.", {downloaded, missingDetail});
}
std::string downloadSize(const std::string& size)
{
    return Strings::format("modelFile.downloadSize", "Size of a model still to download.", {size});
}
std::string downloadSizePurpose(const std::string& size, const std::string& purpose)
{
    return Strings::format("modelFile.downloadSizePurpose", "Size of a model still to download, then what it is used for.", {size, purpose});
}
std::string downloading(const std::string& percentage, const std::string& totalSize)
{
    return Strings::format("modelFile.downloading", "Model download progress percentage and total size.", {percentage, totalSize});
}
std::string checking()
{
    return Strings::localized("settings.storage.checking", "The folder is still being measured.");
}
std::string actionDownload()
{
    return Strings::localized("modelFile.action.download", "Starts downloading a model.");
}
std::string actionFinish()
{
    return Strings::localized("modelFile.action.finish", "Resumes an incomplete model download.");
}
} // namespace ModelFileCopy

namespace TranscriptLineCopy {
std::string reviewed()
{
    return Strings::localized("transcript.line.reviewed", "Marker on a line a model re-read.");
}
std::string reviewedDescription()
{
    return Strings::localized("transcript.line.reviewedDescription", "What the reviewed marker claims.");
}
std::string edited()
{
    return Strings::localized("transcript.line.edited", "Marker on a line the user changed.");
}
std::string editedHelp()
{
    return Strings::localized("transcript.line.editedHelp", "Tooltip on the edited marker.");
}
std::string uncertain()
{
    return Strings::localized("transcript.line.uncertain", "Marker on a line the engine was unsure of.");
}
std::string uncertainHelp()
{
    return Strings::localized("transcript.line.uncertainHelp", "What the uncertain marker claims.");
}
std::string uncertainLabel()
{
    return Strings::localized("transcript.line.uncertainLabel", "Accessibility name of the uncertain marker.");
}
std::string original(const std::string& earlierWording)
{
    return Strings::format("transcript.line.original", "What a line said before it changed.", {earlierWording});
}
} // namespace TranscriptLineCopy

namespace Separator {
std::string middot()
{
    return Strings::localized("separator.middot", "Sits between two separately styled clauses.");
}
} // namespace Separator

namespace TranscriptLineCopy {
std::string editedWithOriginal(const std::string& label, const std::optional<std::string>& earlierWording)
{
    if (!earlierWording)
        return label;
    return Strings::format("transcript.line.editedLabelWithOriginal", "A line's marker, then what it said before.",
                           {label, original(*earlierWording)});
}
std::string reviewedLabel(const std::optional<std::string>& earlierWording)
{
    return editedWithOriginal(Strings::localized("transcript.line.reviewedLabel", "Accessibility name of the reviewed marker."),
                              earlierWording);
}
std::string editedLabel(const std::optional<std::string>& earlierWording)
{
    return editedWithOriginal(Strings::localized("transcript.line.editedLabel", "Accessibility name of the edited marker."),
                              earlierWording);
}
} // namespace TranscriptLineCopy

} // namespace vellumo::ui
