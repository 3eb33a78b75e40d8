#include "ask/AskSessionsModel.h"

#include "helper/HelperCopy.h"
#include "common/MainThread.h"
#include "status/SessionActivityModel.h"

#include "pipeline/StoreGateway.h"
#include "store/Store.h"

namespace vellumo {

namespace {

AskSessionService::Dependencies serviceDependencies(AskSessionsModel::Dependencies app)
{
    MainThread* main = app.main;
    SessionActivityModel* activity = app.activity;
    AskSessionService::Dependencies service = std::move(app);
    if (main) service.postToMain = [main](std::function<void()> work) { main->post(std::move(work)); };
    if (activity) {
        service.pipelineActivity.headline = [activity] { return activity->headline(); };
        service.pipelineActivity.observe = [activity](std::function<void()> changed) {
            return activity->entries.observe([changed = std::move(changed)](const auto&) { changed(); });
        };
        service.pipelineActivity.removeObserver = [activity](int token) { activity->entries.removeObserver(token); };
        service.pipelineActivity.recordAnswerPace = [activity](double seconds) {
            if (!activity->askModelKey) return;
            if (auto key = activity->askModelKey()) {
                activity->baselines().record(seconds, "ask|" + *key);
                activity->baselines().save(activity->defaults());
            }
        };
    }
    if (!service.errorText) service.errorText = [](const std::exception& error) { return ui::HelperCopy::errorMessage(error); };
    return service;
}

} // namespace

AskSessionsModel::AskSessionsModel(Dependencies dependencies) : AskSessionService(serviceDependencies(std::move(dependencies)))
{
}

std::function<std::optional<AskSessionsModel::Index>()> AskSessionsModel::indexOf(StoreGateway& gateway)
{
    return [&gateway]() -> std::optional<Index> {
        std::shared_ptr<Store> store = gateway.opened();
        if (!store) return std::nullopt;
        Index index;
        index.context = [store](SystemTime time) {
            return store->askContext(time, AskCalendar{}, contextMeetingLimit, contextSeriesLimit).get();
        };
        // The retrieval holds the store, which must outlive it.
        index.retrieval = [store](std::shared_ptr<EmbeddingEngine> semantic) {
            return store->semanticSearcher(std::move(semantic));
        };
        return index;
    };
}

} // namespace vellumo
