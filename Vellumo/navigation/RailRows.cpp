#include "navigation/RailRows.h"

#include "sessions/Session.h"

#include "Strings.h"

namespace vellumo {

namespace {

std::string modelDownloadReported()
{
    return Strings::localized("machine.modelDownload.reported",
                              "Attributes progress to the model download running on this Mac.");
}

RailRow jobRow(const RunningItem& item, const RunningJob& job, const std::string& localeTag)
{
    RailRow row;
    row.id = item.id();
    row.isJob = true;
    row.title = Session::displayTitle(job.title, job.startedAt, job.activity.session, localeTag);
    row.label = job.activity.label();
    row.detail = job.activity.progressDetail();
    row.fraction = job.activity.fraction;
    row.pace = job.pace;
    row.folder = job.url.string();
    row.pipeline = job.activity.pipeline;
    return row;
}

RailRow downloadRow(const RunningItem& item, const ModelDownload& download)
{
    RailRow row;
    row.id = item.id();
    row.title = download.key.title();
    row.label = row.title;
    row.detail = download.detail;
    row.fraction = download.fraction;
    row.waiting = download.waiting;
    row.accessibilityId = "rail.download." + download.key.id();
    row.machineDescription = modelDownloadReported();
    return row;
}

} // namespace

std::vector<RailRow> railRows(const std::vector<RunningItem>& items, const std::string& localeTag)
{
    std::vector<RailRow> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
        if (const auto* job = item.asJob()) {
            rows.push_back(jobRow(item, *job, localeTag));
        } else if (const auto* download = item.asDownload()) {
            rows.push_back(downloadRow(item, *download));
        }
    }
    return rows;
}

} // namespace vellumo
