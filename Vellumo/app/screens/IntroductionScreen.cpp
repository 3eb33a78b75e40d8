#include "app/screens/IntroductionScreen.h"
#include "app/HelperLink.h"

#include "analytics/Analytics.h"
#include "analytics/ProductAnalyticsSink.h"
#include "common/qt/QmlSingleton.h"
#include "downloads/DownloadCancellation.h"
#include "language/ModelCatalogs.h"
#include "language/ModelDownloads.h"
#include "onboarding/IntroductionModel.h"
#include "onboarding/qt/IntroductionViewModel.h"
#include "shell/AppController.h"
#include "shell/HelperAppFeature.h"
#include "shell/FirstRunFeature.h"
#include "shell/RoadFeature.h"
#include "helper/HelperConnectionModel.h"
#include "shell/LoginItem.h"
#include "onboarding/OnboardingDownloadsModel.h"
#include "onboarding/OnboardingPermissionsModel.h"
#include "models/ModelDownloadCopy.h"
#include "settings/Settings.h"
#include "transcription/EngineKindFactory.h"
#include "foundation/DirectoryByteSize.h"
#include "transcription/ModelFileDownload.h"
#include "transcription/ParakeetModelCatalog.h"
#include "transcription/WhisperEngine.h"
#include "transcription/WhisperModelCatalog.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vellumo {

namespace {

using DownloadsRow = OnboardingDownloadsModel::Row;

std::optional<DownloadsRow> rowNamed(const std::string& id)
{
    for (DownloadsRow row : OnboardingDownloadsModel::allRows)
        if (OnboardingDownloadsModel::rawValue(row) == id) return row;
    return std::nullopt;
}

PermissionGrant grantOf(OnboardingPermissionsModel::Grant grant)
{
    switch (grant) {
    case OnboardingPermissionsModel::Grant::notAsked: return PermissionGrant::notAsked;
    case OnboardingPermissionsModel::Grant::waiting: return PermissionGrant::waiting;
    case OnboardingPermissionsModel::Grant::granted: return PermissionGrant::granted;
    case OnboardingPermissionsModel::Grant::denied: return PermissionGrant::denied;
    }
    return PermissionGrant::notAsked;
}

IntroductionDownloadRow downloadRow(const OnboardingDownloadsModel& model, DownloadsRow row)
{
    using Kind = IntroductionDownloadRow::Kind;
    using FileState = OnboardingDownloadsModel::FileState;
    const auto state = model.rowState(row);
    IntroductionDownloadRow out;
    out.id = std::string(OnboardingDownloadsModel::rawValue(row));
    out.title = state.title;
    out.icon = state.icon;
    out.size = state.size;
    out.estimatedBytes = static_cast<double>(model.estimatedBytes(row));
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, FileState::NotDownloaded>) {
                out.kind = Kind::notDownloaded;
                out.size = value.size;
            } else if constexpr (std::is_same_v<T, FileState::Downloading>) {
                out.kind = Kind::downloading;
                out.fraction = value.fraction;
                out.size = value.size;
            } else if constexpr (std::is_same_v<T, FileState::Incomplete>) {
                out.kind = Kind::incomplete;
                out.downloaded = value.downloaded;
                out.missing = value.missing;
            } else if constexpr (std::is_same_v<T, FileState::Ready>) {
                out.kind = Kind::ready;
                out.size = value.size;
            } else {
                out.kind = Kind::checking;
            }
        },
        state.state.value);
    out.error = state.error.value_or("");
    out.blockedReason = state.blockedReason;
    out.paused = state.paused;
    out.bytesPerSecond = state.bytesPerSecond;
    out.secondsLeft = state.secondsLeft;
    return out;
}

} // namespace

IntroductionScreen::IntroductionScreen(std::shared_ptr<AppController> controller, Links links)
    : controller_(std::move(controller)), links_(std::move(links))
{
    AppController& app = *controller_;
    IntroductionModel::Services services;
    services.defaults = &Settings::defaults();
    services.startDownloads = [&app](bool speakers, bool summaries) {
        app.onboarding().downloads().startDownloads(speakers, summaries);
    };
    services.connectedProviders = [&app]() -> std::optional<std::vector<HelperStatusReport::Provider>> {
        auto connection = HelperLink::connection(app.helper().connection());
        if (connection.kind != HelperConnection::Kind::connected) return std::nullopt;
        return std::move(connection.providers);
    };
    services.loginItemState = [] {
        switch (LoginItem::standard().state()) {
        case LoginItem::State::notRegistered: return IntroductionModel::LoginItemState::notRegistered;
        case LoginItem::State::pendingApproval: return IntroductionModel::LoginItemState::pendingApproval;
        case LoginItem::State::enabled: return IntroductionModel::LoginItemState::enabled;
        }
        return IntroductionModel::LoginItemState::notRegistered;
    };
    services.setLoginItem = [](bool enabled) { LoginItem::standard().setEnabled(enabled); };
    services.applyAnalyticsConsent = [](bool consent) {
        if (consent) {
            Analytics::install({ProductAnalyticsSink::make(Settings::defaults())});
        } else {
            Analytics::reset();
        }
    };
    services.onFinish = [&app] { app.onboarding().firstRun().markSeen(); };
    model_ = std::make_unique<IntroductionModel>(std::move(services));

    IntroductionSources sources;
    sources.downloadRows = [&app] {
        std::vector<IntroductionDownloadRow> rows;
        for (DownloadsRow row : app.onboarding().downloads().rows()) rows.push_back(downloadRow(app.onboarding().downloads(), row));
        return rows;
    };
    sources.download = [&app](const std::string& id) {
        if (auto row = rowNamed(id)) app.onboarding().downloads().download(*row);
    };
    sources.pause = [&app](const std::string& id) {
        if (auto row = rowNamed(id)) app.onboarding().downloads().pause(*row);
    };
    sources.microphone = [&app] { return grantOf(app.onboarding().permissions().microphone()); };
    sources.systemAudio = [&app] { return grantOf(app.onboarding().permissions().systemAudio()); };
    sources.requestMicrophone = [&app] { app.onboarding().permissions().requestMicrophoneAccess(); };
    sources.requestSystemAudio = [&app] { app.onboarding().permissions().requestSystemAudio(); };
    sources.openPermissionSettings = links_.openPermissionSettings;
    sources.openLoginItems = links_.openLoginItems;
    sources.helperConnection = [&app] { return HelperLink::connection(app.helper().connection()); };
    sources.helperBusy = [&app] {
        auto* helper = app.helper().connection();
        return helper && helper->pending().has_value();
    };
    if (auto* helper = app.helper().connection()) sources.helperActions = HelperLink::actions(helper->shared_from_this(), links_.openURL);
    sources.helperScreenAppeared = [this, &app] {
        const auto shown = ++helperScreenShowing_;
        if (auto* helper = app.helper().connection()) {
            // One fetch, then polling, unless the screen was left during the fetch.
            QPointer<IntroductionScreen> self(this);
            helper->refresh([self, helper, shown] {
                if (self && self->helperScreenShowing_ == shown && self->helperPoll_.isActive()) helper->startPolling();
            });
        }
        helperPoll_.start();
    };
    sources.helperScreenDisappeared = [this, &app] {
        ++helperScreenShowing_;
        if (auto* helper = app.helper().connection()) helper->stopPolling();
        helperPoll_.stop();
    };
    sources.unpairHelper = [&app] {
        if (auto* helper = app.helper().connection()) helper->unpair();
    };
    sources.shown = [] {
        Analytics::capture(std::chrono::system_clock::now(), [] { return AnalyticsEvent::OnboardingStarted{}; });
    };
    view_ = std::make_unique<IntroductionViewModel>(*model_, std::move(sources));

    // The Helper link tells one listener of its changes; the screen asks it while it shows instead.
    helperPoll_.setInterval(250);
    connect(&helperPoll_, &QTimer::timeout, this, [this] { view_->refresh(); });
    QPointer<IntroductionScreen> self(this);
    const auto later = [self] {
        if (self) self->refresh();
    };
    app.road().modelDownloads().observe(later);
    auto& downloads = app.onboarding().downloads();
    downloads.rows.observeChanges(later);
    downloads.errors.observeChanges(later);
    downloads.diskState.observeChanges(later);
    app.onboarding().permissions().microphone.observeChanges(later);
    app.onboarding().permissions().systemAudio.observeChanges(later);
}

IntroductionScreen::~IntroductionScreen() = default;

void IntroductionScreen::refresh()
{
    // Progress reports come in bursts: one redraw per turn of the event loop.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QPointer<IntroductionScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->refreshQueued_ = false;
        self->view_->refresh();
    });
}

void IntroductionScreen::install(QQmlEngine& engine) { QmlSingleton<IntroductionViewModel>::install(engine, *view_); }

void IntroductionScreen::place(QQmlEngine& engine, QQuickWindow& window)
{
    auto* component =
        new QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/Vellumo/App/qml/IntroductionDestination.qml")), &window);
    if (component->isError()) qWarning("vellumo: %s", qPrintable(component->errorString()));
    window.setProperty("introduction", QVariant::fromValue(component));
}

namespace {

// One key's entry of the test model source: the files it serves into the key's own folder and,
// for a whisper model, the names its transcripts carry.
struct ServedModel {
    std::string keyId;
    std::vector<ModelFileDownload::Entry> files;
    std::optional<WhisperModel> whisper;

    std::filesystem::path folder() const
    {
        return ParakeetModelCatalog::defaultFolder().parent_path() / ("test-" + keyId);
    }
};

std::optional<std::vector<ServedModel>> readTestModelSource()
{
    const char* path = std::getenv("VELLUMO_TEST_MODEL_SOURCE");
    if (!path || !*path) return std::nullopt;
    std::ifstream in(path);
    const auto manifest = nlohmann::json::parse(in, nullptr, false);
    if (!in || manifest.is_discarded() || !manifest.is_object()) {
        qWarning("vellumo: the test model source %s could not be read", path);
        return std::nullopt;
    }
    const auto fileOf = [](const nlohmann::json& entry, std::string name) {
        WhisperModel::File file;
        file.name = std::move(name);
        file.url = entry.value("url", "");
        file.bytes = entry.value("bytes", std::int64_t{0});
        file.digest = ExpectedDigest{DigestAlgorithm::sha256, entry.value("sha256", "")};
        return ModelFileDownload::Entry{file, ModelDownloadCopy::downloading(), std::nullopt, file.url};
    };
    std::vector<ServedModel> served;
    for (const auto& [keyId, entry] : manifest.items()) {
        if (!entry.is_object()) continue;
        ServedModel model{keyId, {fileOf(entry, entry.value("name", keyId + ".bin"))}, std::nullopt};
        // A whisper model to transcribe with: its folder also holds the voice-activity file.
        if (entry.value("engine", "") == "whisper") {
            const auto voice = entry.value("voice_activity", nlohmann::json::object());
            model.files.push_back(fileOf(voice, WhisperModelCatalog::voiceActivityFile().name));
            model.whisper = WhisperModel{"whisper-cpp", entry.value("model", "test-" + keyId), model.files.front().file};
        }
        served.push_back(std::move(model));
    }
    return served;
}

} // namespace

std::optional<ModelCatalogs> IntroductionScreen::testModelSource()
{
    auto read = readTestModelSource();
    if (!read) return std::nullopt;
    auto served = std::make_shared<std::vector<ServedModel>>(std::move(*read));
    const auto servedFor = [served](const ModelKey& key) -> const ServedModel* {
        for (const auto& entry : *served)
            if (entry.keyId == key.id()) return &entry;
        return nullptr;
    };
    ModelCatalogs catalogs;
    catalogs.state = [servedFor](const ModelKey& key) {
        const auto* model = servedFor(key);
        if (!model || !ModelFileDownload::allInstalled(model->folder(), model->files)) return ModelState::absent();
        return ModelState::ready(directoryByteSize(model->folder()));
    };
    catalogs.download = [servedFor](const ModelKey& key, const ModelProgressHandler& progress, std::stop_token stop) {
        const auto* model = servedFor(key);
        if (!model) throw std::runtime_error("the test model source serves no " + key.id());
        auto cancellation = std::make_shared<DownloadCancellation>();
        std::stop_callback cancelOnStop(stop, [cancellation] { cancellation->cancel(); });
        ModelFileDownload::Options options;
        options.cancellation = cancellation;
        options.doneLabel = ModelDownloadCopy::downloading();
        ModelFileDownload::run(model->folder(), model->files, progress, options);
    };
    return catalogs;
}

std::function<std::shared_ptr<TranscriptionEngine>()> IntroductionScreen::testTranscriptionEngine()
{
    auto read = readTestModelSource();
    if (!read) return {};
    if (std::none_of(read->begin(), read->end(), [](const ServedModel& model) { return model.whisper.has_value(); }))
        return {};
    // The engine setting picks the key, as it picks the published model; the key's folder is
    // the one its download filled.
    return [served = std::move(*read)]() -> std::shared_ptr<TranscriptionEngine> {
        const auto key = ModelKey::speech(Settings::transcriptionEngine(Settings::defaults()));
        for (const auto& model : served) {
            if (model.keyId != key.id() || !model.whisper) continue;
            return std::make_shared<WhisperEngine>(*model.whisper, WhisperModelCatalog(*model.whisper, model.folder()));
        }
        return std::shared_ptr<TranscriptionEngine>(EngineKindFactory::makeEngine(Settings::transcriptionEngine(Settings::defaults())));
    };
}

} // namespace vellumo
