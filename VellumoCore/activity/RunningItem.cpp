#include "activity/RunningItem.h"

namespace vellumo {

std::string RunningItem::id() const
{
    if (auto download = asDownload()) return "download#" + download->key.id();
    return "job#" + asJob()->id();
}

std::vector<RunningItem> RunningItem::list(const std::vector<ModelDownload>& downloads,
                                           const std::vector<SessionActivity>& activities,
                                           const std::vector<Session>& sessions,
                                           const std::filesystem::path& sessionsFolder,
                                           const RunningJob::PaceFunction& pace)
{
    std::vector<RunningItem> items;
    for (const auto& download : downloads) items.push_back(RunningItem::download(download));
    for (auto& job : RunningJob::list(activities, sessions, sessionsFolder, pace)) items.push_back(RunningItem::job(std::move(job)));
    return items;
}

} // namespace vellumo
