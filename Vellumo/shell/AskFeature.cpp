#include "shell/AskFeature.h"

#include "shell/LibraryFeature.h"
#include "shell/RoadFeature.h"

#include "ask/AskSessionsModel.h"
#include "asking/AskHistoryStore.h"
#include "language/ModelDownloads.h"
#include "language/OpenAICompatibleEngine.h"
#include "pipeline/PipelineActors.h"

namespace vellumo {

AskFeature::AskFeature(const FeatureContext& context, Needs needs)
{
    const auto& env = context.env;
    // Beside the index, like "Speakers": the application's data folder.
    history_ = std::make_unique<AskHistoryStore>(env.databaseURL.parent_path() / "AskSessions", &AskSessionsModel::historyLog);
    context.step("askHistory", true);

    AskSessionsModel::Dependencies ask;
    ask.main = context.mainThread;
    ask.defaults = env.defaults;
    ask.clock = &context.clock();
    ask.physicalMemory = [context] { return context.physicalMemory(); };
    ask.host = &needs.road.actors().languageHost();
    ask.openIndex = AskSessionsModel::indexOf(needs.library.storeGateway());
    ask.activity = &needs.road.sessionActivity();
    auto* downloads = &needs.road.modelDownloads();
    ask.downloads = [downloads] { return downloads->downloads(); };
    ask.ensureModel = [downloads, quitting = context.quitting](const ModelKey& key) { downloads->ensure(key, quitting).get(); };
    // The downloads' catalogs, which are the tests' own when they bring some.
    ask.catalogState = [downloads](LanguageModelKind kind) { return downloads->state(ModelKey::language(kind)).get(); };
    ask.semanticEngine = env.askEmbeddingEngine;
    ask.helperEngines = env.secrets ? HelperEngines::live(context.defaults(), *env.secrets)
                                    : HelperEngines{[](const HelperModel& model) -> std::shared_ptr<LanguageEngine> {
                                          return HelperEngines::makeEngine(model, std::nullopt);
                                      }};
    ask.history = history_.get();
    model_ = std::make_unique<AskSessionsModel>(std::move(ask));
    model_->setSessions(history_->load(context.clock().now()));
    model_->trackActivity(model_->activityChangeHandler());
    model_->watchSettings();
    model_->runPruneLoop();
    context.step("askModel", true);
}

AskFeature::~AskFeature() = default;

} // namespace vellumo
