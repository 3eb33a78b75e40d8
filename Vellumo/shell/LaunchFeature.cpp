#include "shell/LaunchFeature.h"

#include "shell/LibraryFeature.h"
#include "shell/FirstRunFeature.h"
#include "shell/RoadFeature.h"

#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "analytics/AnalyticsPersonProperties.h"
#include "analytics/InstallDate.h"
#include "analytics/ProductAnalyticsSink.h"
#include "language/ModelDownloads.h"
#include "log/PipelineFileTarget.h"
#include "log/PipelineLog.h"
#include "log/PipelineSessionFileTarget.h"
#include "log/PipelineUnifiedLogTarget.h"
#include "pipeline/PipelineActors.h"
#include "settings/Settings.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace vellumo {

namespace {

constexpr std::uint64_t sessionLogMaxBytes = 1'048'576;
constexpr std::uint64_t appLogMaxBytes = 5'242'880;

const char* text(bool value) { return value ? "true" : "false"; }

} // namespace

LaunchFeature::LaunchFeature(const FeatureContext& context, Needs needs) : context_(context), needs_(needs)
{
    const auto& env = context_.env;
    if (env.installLogTargets) {
        PipelineLog::install({
            std::make_shared<PipelineFileTarget>(PipelineFileTarget::defaultDirectory(), false, appLogMaxBytes),
            std::make_shared<PipelineSessionFileTarget>(env.root, sessionLogMaxBytes),
            std::make_shared<PipelineUnifiedLogTarget>(),
        });
    }
    context_.step("pipelineLogTargets", true);

    // The settings were read before the log had its targets: what was wrong with them is
    // logged again now, where it is kept.
    if (const auto damage = context_.defaults().damage())
        PipelineLog::log(PipelineStage::app, PipelineSeverity::error, std::nullopt, PipelinePrivacy::safe, damage->logLine);
    PipelineLog::log(PipelineStage::app, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe,
                     std::string("launched · engine=") +
                         std::string(toString(Settings::transcriptionEngine(Settings::defaults()))) +
                         " diarize=" + text(Settings::diarizeSpeakers(Settings::defaults())) +
                         " transcribe=" + text(Settings::transcriptionEnabled(Settings::defaults())) +
                         " review=" + text(Settings::llmCorrectionEnabled(Settings::defaults())) +
                         " autosummary=" + text(Settings::automaticSummary(Settings::defaults())));
    context_.step("launchRecord", true);

    auto& defaults = context_.defaults();
    const bool consent = AnalyticsConsent::isEnabled(defaults);
    if (!needs_.onboarding.firstRun().needsOnboarding()) {
        if (consent) {
            Analytics::install({ProductAnalyticsSink::make(defaults)});
        } else {
            Analytics::reset();
        }
    } else if (consent) {
        Analytics::startBuffering();
    }
    const auto now = context_.clock().now();
    // Read before the install date is stored, which the day count does on a first launch.
    const bool firstLaunch = InstallDate::isFirstLaunch(defaults);
    const auto days = InstallDate::daysSinceInstall(defaults, now);
    Analytics::capture(now, [&] { return AnalyticsEvent::AppLaunched{firstLaunch, days}; });
    context_.step("analytics", true);
}

bool LaunchFeature::startPersonProperties()
{
    const auto& env = context_.env;
    auto& defaults = context_.defaults();
    AnalyticsPersonProperties::Inputs inputs;
    inputs.appVersion = env.appVersion.empty() ? "0" : env.appVersion;
    utsname system{};
    if (::uname(&system) == 0) inputs.osVersion = system.release;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            inputs.locale = value;
            break;
        }
    }
    const auto engine = Settings::transcriptionEngine(defaults);
    inputs.transcriptionEngine = AnalyticsToken::fromText(toString(engine));
    inputs.speakerIdEnabled = Settings::diarizeSpeakers(defaults);
    inputs.mcpEnabled = Settings::mcpServerEnabled(defaults);
    inputs.autoDetectionEnabled = Settings::automaticMeetingDetection(defaults);
    inputs.meetingsTotal = static_cast<std::int64_t>(needs_.library.index().sessions().size());
    inputs.channel = ProductAnalyticsSink::distributionChannel();
    // The model check reads the disk: off the main thread.
    needs_.road.actors().runChain({[inputs, engine, downloads = &needs_.road.modelDownloads()]() mutable {
        inputs.modelsDownloaded = downloads->state(ModelKey::speech(engine)).get().isReady();
        Analytics::setPersonProperties(AnalyticsPersonProperties::build(inputs));
    }});
    // Not a step of the log.
    return false;
}

} // namespace vellumo
