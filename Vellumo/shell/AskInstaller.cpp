#include "shell/AskInstaller.h"

#include "shell/AppController.h"

#include "ask/AskSessionsModel.h"
#include "asking/AskHistoryStore.h"
#include "language/ModelDownloads.h"
#include "language/OpenAICompatibleEngine.h"
#include "models/SystemMemory.h"
#include "pipeline/PipelineActors.h"

namespace vellumo {

bool AskInstaller::history(AppController& app)
{
    // Beside the index, like "Speakers": the application's data folder.
    app.askHistory_ = std::make_unique<AskHistoryStore>(app.env_.databaseURL.parent_path() / "AskSessions",
                                                    &AskSessionsModel::historyLog);
    return true;
}

bool AskInstaller::model(AppController& app)
{
    auto& defaults = *app.env_.defaults;
    {
        AskSessionsModel::Dependencies ask;
        ask.main = app.env_.mainThread;
        ask.defaults = app.env_.defaults;
        ask.clock = app.env_.clock ? app.env_.clock : &Clock::system();
        ask.physicalMemory = [memory = app.env_.physicalMemory] { return memory ? memory : SystemMemory::physicalMemory(); };
        ask.host = &app.pipeline_->languageHost();
        ask.openIndex = AskSessionsModel::indexOf(*app.storeGateway_);
        ask.activity = app.sessionActivity_.get();
        ask.downloads = [downloads = app.modelDownloads_.get()] { return downloads->downloads(); };
        ask.ensureModel = [downloads = app.modelDownloads_.get(), quitting = app.quitting_.get_token()](const ModelKey& key) {
            downloads->ensure(key, quitting).get();
        };
        // The downloads' catalogs, which are the tests' own when they bring some.
        ask.catalogState = [downloads = app.modelDownloads_.get()](LanguageModelKind kind) {
            return downloads->state(ModelKey::language(kind)).get();
        };
        ask.semanticEngine = app.env_.askEmbeddingEngine;
        ask.helperEngines = app.env_.secrets ? HelperEngines::live(defaults, *app.env_.secrets)
                                         : HelperEngines{[](const HelperModel& model) -> std::shared_ptr<LanguageEngine> {
                                               return HelperEngines::makeEngine(model, std::nullopt);
                                           }};
        ask.history = app.askHistory_.get();
        app.askModel_ = std::make_unique<AskSessionsModel>(std::move(ask));
        app.askModel_->setSessions(app.askHistory_->load((app.env_.clock ? app.env_.clock : &Clock::system())->now()));
        app.askModel_->trackActivity(app.askModel_->activityChangeHandler());
        app.askModel_->watchSettings();
        app.askModel_->runPruneLoop();
    }
    return true;
}

} // namespace vellumo
