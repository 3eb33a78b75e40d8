/*
 * Drives IntroductionModel from the first screen to its finish, with the services around it
 * replaced by lambdas that read and write the fixture's own fields. A test sets those fields and
 * the model's choices, walks forward, then checks what the model recorded in the fixture, in the
 * settings store or in the analytics sink. Reaching the last screen asks for the downloads; going
 * forward once more writes the choices and reports the finish. Analytics is process-wide state, so
 * buffering has to begin before a test captures an event and is reset after each test.
 */
#include "onboarding/IntroductionModel.h"

#include "RecordingAnalyticsSink.h"
#include "TestSupport.h"
#include "analytics/Analytics.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "onboarding/FirstRunState.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vellumo {
namespace {

using Provider = HelperStatusReport::Provider;
using Step = OnboardingStep;

// The default state lets a case spell out a state only where the tool is not ready.
Provider provider(std::string id, Provider::State state = Provider::State::ready)
{
    Provider p;
    p.id = std::move(id);
    p.state = state;
    return p;
}

// The introduction over a settings store of its own, a manual clock, a scripted Helper
// link and login item, and analytics recorded by a test sink.
class IntroductionModelTest : public ::testing::Test {
protected:
    // Buffering starts before any model exists, so an event captured ahead of the consent is kept
    // until the consent decides about it.
    IntroductionModelTest() { Analytics::startBuffering(); }
    // Without the reset, a sink installed by one test would go on receiving the events of the
    // next.
    ~IntroductionModelTest() override { Analytics::reset(); }

    // Each lambda captures the fixture and looks at its fields when it is called, so a test can
    // change providers, login or sink after the model is built. The store and the clock are passed
    // as plain pointers. The model therefore must not outlive the fixture; the tests keep it in a
    // local variable, which is gone before the fixture is.
    std::unique_ptr<IntroductionModel> make()
    {
        IntroductionModel::Services services;
        services.defaults = &defaults;
        services.clock = &clock;
        // One entry per call, with speakers first and summaries second, so a test can check both
        // how often the downloads were asked for and with which opt-ins.
        services.startDownloads = [this](bool speakers, bool summaries) { started.push_back({speakers, summaries}); };
        services.connectedProviders = [this] { return providers; };
        services.loginItemState = [this] { return login; };
        services.setLoginItem = [this](bool enabled) {
            // Throws before login is touched, so the reported state stays what it was, as with a
            // registration the system refused.
            if (loginFails) throw std::runtime_error("no autostart folder");
            login = enabled ? IntroductionModel::LoginItemState::enabled : IntroductionModel::LoginItemState::notRegistered;
        };
        // Plays the application's part: consent connects the sink, which then receives the
        // buffered events, and refusal resets analytics, which drops them. The answer is recorded
        // first, so the tests can count the calls.
        services.applyAnalyticsConsent = [this](bool consent) {
            consents.push_back(consent);
            if (consent) {
                Analytics::install({sink});
            } else {
                Analytics::reset();
            }
        };
        services.onFinish = [this] { ++finished; };
        return std::make_unique<IntroductionModel>(std::move(services));
    }
    // The wanted step has to be the current one or lie ahead. The loop only goes forward, so a
    // step already passed would not end it.
    static void walkTo(IntroductionModel& model, Step step)
    {
        while (model.step() != step) model.goForward();
    }

    // Declared before the store because members are built in this order and the store's path comes
    // from it. Destruction runs the other way round, so the store goes before its directory.
    test::TempDir dir;
    SettingsStore defaults{dir / "settings.json"};
    // A fixed starting point: the durations the tests expect come from their own calls to advance,
    // not from how long the test runs.
    ManualClock clock{std::chrono::system_clock::time_point{} + std::chrono::hours(1000)};
    std::optional<std::vector<Provider>> providers; // none: the Helper is not connected
    // What the scripted system reports. A successful setLoginItem overwrites it, so the model
    // reads back the result of its own request.
    IntroductionModel::LoginItemState login = IntroductionModel::LoginItemState::notRegistered;
    bool loginFails = false;
    std::vector<std::pair<bool, bool>> started;
    std::vector<bool> consents;
    int finished = 0;
    // Shared because Analytics holds the sink once it is installed while the test still reads the
    // records from it.
    std::shared_ptr<test::RecordingAnalyticsSink> sink = std::make_shared<test::RecordingAnalyticsSink>();
};

// The bounds of the walk: going back from the first screen changes nothing, and going forward from
// the last one finishes instead of moving.
TEST_F(IntroductionModelTest, MovesOneScreenAtATimeAndFinishesOnlyFromTheLast)
{
    auto model = make();
    EXPECT_EQ(model->step(), Step::pitch);
    model->goBack();
    EXPECT_EQ(model->step(), Step::pitch) << "the first screen has nowhere to go back to";

    std::vector<Step> seen{model->step()};
    // Five moves from the first screen give six entries with the starting one, which is the whole
    // list of steps.
    for (int i = 0; i < 5; ++i) {
        model->goForward();
        seen.push_back(model->step());
    }
    EXPECT_EQ(seen, std::vector<Step>(allOnboardingSteps.begin(), allOnboardingSteps.end())) << "no screen is skipped";
    EXPECT_EQ(finished, 0);

    model->goBack();
    EXPECT_EQ(model->step(), Step::permissions);
    // The first call returns from the permissions to the last screen, and only the second one
    // finishes.
    model->goForward();
    model->goForward();
    EXPECT_EQ(finished, 1) << "the last screen's button finishes";
    EXPECT_TRUE(model->isFinished());
    // Both ways of finishing are tried on a finished model, and neither may call onFinish again.
    model->goForward();
    model->finish();
    EXPECT_EQ(finished, 1) << "finishing happens once";
}

// The summaries download is wanted only if the user opted in and no ready AI tool will write them.
// A tool that was chosen but cannot work now leaves the local model in charge, so its download
// still starts.
TEST_F(IntroductionModelTest, EnteringTheLastScreenStartsTheDownloadsTheOptInsAndToolChoiceCallFor)
{
    struct Case {
        const char* name;
        bool speakers, summaries, usesTool;
        std::optional<std::vector<Provider>> providers;
        std::pair<bool, bool> expected;
    };
    // In the fourth case summaries are on, but codex is ready and takes the work over, so {true,
    // true} becomes {true, false}. In the last case claude is logged out, so the same choices keep
    // {true, true}.
    const std::vector<Case> cases{
        {"all on, local model", true, true, false, std::nullopt, {true, true}},
        {"speakers off", false, true, false, std::nullopt, {false, true}},
        {"summaries off", true, false, false, std::nullopt, {true, false}},
        {"a ready tool writes the summaries", true, true, true, std::vector{provider("codex")}, {true, false}},
        {"tool chosen but the Helper is not connected", true, true, true, std::nullopt, {true, true}},
        {"tool chosen but none is ready", true, true, true, std::vector{provider("claude", Provider::State::notLoggedIn)}, {true, true}},
    };
    for (const auto& c : cases) {
        // The fixture gathers calls across the whole test, so each case has to begin with an empty
        // list.
        started.clear();
        providers = c.providers;
        auto model = make();
        model->identifySpeakers.set(c.speakers);
        model->writeSummaries.set(c.summaries);
        model->usesAITool.set(c.usesTool);
        walkTo(*model, Step::models);
        // Exactly one call also shows that the screens before the last one start nothing.
        ASSERT_EQ(started.size(), 1u) << c.name;
        EXPECT_EQ(started.front(), c.expected) << c.name;
    }

    // Back to the permissions and forward again: started again with the opt-ins as they are then.
    started.clear();
    // The last case left a logged-out tool behind; the second part begins without a connected
    // Helper.
    providers.reset();
    auto model = make();
    walkTo(*model, Step::models);
    model->goBack();
    model->writeSummaries.set(false);
    model->goForward();
    // The first pair comes from a model whose opt-ins were left alone, which shows that both begin
    // switched on. The second pair carries the change made on the way back.
    EXPECT_EQ(started, (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}}));
}

// The summaries and the questions share one tool, so both keys are expected to hold the same
// value. Each case has a model and a store of its own.
TEST_F(IntroductionModelTest, FinishingWritesTheChoicesAndTheToolTheUserAgreedTo)
{
    defaults.set(Settings::Key::summaryHelperModel, std::string("copilot/default"));
    struct Case {
        const char* name;
        bool usesTool;
        std::optional<std::string> picked;
        std::optional<std::vector<Provider>> providers;
        std::optional<std::string> written;
    };
    // In the first case codex was picked but is not installed. Copilot comes first in the Helper's
    // report, yet claude is written, so the fallback follows the application's own order and not
    // the order of the report.
    const std::vector<Case> cases{
        {"picked tool not ready: the first ready one", true, "codex",
         std::vector{provider("copilot"), provider("codex", Provider::State::notInstalled), provider("claude")}, "claude/default"},
        {"picked tool ready", true, "copilot", std::vector{provider("claude"), provider("copilot")}, "copilot/default"},
        {"local model chosen after a pick", false, "claude", std::vector{provider("claude")}, std::nullopt},
        {"Helper not connected at the finish", true, "claude", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // A file named after the case keeps one case's settings out of the next one's checks.
        SettingsStore store{dir / (std::string(c.name) + ".json")};
        // An earlier choice is planted, so the cases that expect no value prove a removal and not
        // merely that nothing was written.
        store.set(Settings::Key::askHelperModel, std::string("copilot/default"));
        // The services for downloads, the login item, consent and the finish stay unset here; the
        // model has to reach the finish without them.
        IntroductionModel::Services services;
        services.defaults = &store;
        services.clock = &clock;
        auto connected = c.providers;
        services.connectedProviders = [connected] { return connected; };
        IntroductionModel model(std::move(services));
        model.recordAutomatically.set(false);
        model.identifySpeakers.set(false);
        model.usesAITool.set(c.usesTool);
        model.pickedAITool.set(c.picked.value_or(""));
        walkTo(model, Step::models);
        model.goForward();

        EXPECT_EQ(store.boolean(Settings::Key::automaticMeetingDetection), false) << c.name;
        EXPECT_EQ(store.boolean(Settings::Key::diarizeSpeakers), false) << c.name;
        // This opt-in was not touched above, so its initial value is what gets written.
        EXPECT_EQ(store.boolean(Settings::Key::automaticSummary), true) << c.name;
        EXPECT_EQ(store.string(Settings::Key::summaryHelperModel), c.written) << c.name;
        EXPECT_EQ(store.string(Settings::Key::askHelperModel), c.written) << c.name << ": an earlier choice is removed";
        for (const char* tool : {"claude", "codex", "copilot"}) {
            // The confirmation belongs to the tool that was really written. With "copilot/default"
            // only copilot counts as confirmed, and with no written model none does, even if a
            // tool had been picked.
            const bool confirmed = c.written && c.written->starts_with(tool);
            EXPECT_EQ(store.boolean(std::string("helperPrivacyConfirmed.") + tool).value_or(false), confirmed) << c.name << " " << tool;
        }
    }
}

// Both answers run through the same steps, so the difference in what arrives comes from the
// consent alone.
TEST_F(IntroductionModelTest, TheConsentAtTheFinishSendsOrDropsWhatWasBuffered)
{
    for (bool consent : {true, false}) {
        // A new sink and a restarted buffer for each round, so the events of the consenting round
        // cannot show up in the refusing one. The consent lambda reads the field when called and
        // installs this new sink.
        sink = std::make_shared<test::RecordingAnalyticsSink>();
        consents.clear();
        Analytics::reset();
        Analytics::startBuffering();
        auto model = make();
        // Captured while no sink is installed: the event exists only in the buffer until the
        // answer is applied.
        Analytics::capture(clock.now(), [] { return AnalyticsEvent::OnboardingStarted{}; });
        walkTo(*model, Step::models);
        model->setAnalyticsEnabled(consent);
        // The choice is already in the store before the finish.
        EXPECT_EQ(defaults.boolean(Settings::Key::analyticsEnabled), consent);
        // The 95,900 ms since the model was built are reported as 95; rounding to the nearest
        // second would give 96.
        clock.advance(std::chrono::milliseconds(95'900));
        model->goForward();
        // Brings the sink up to date before it is read.
        Analytics::flush();
        EXPECT_EQ(consents, std::vector<bool>{consent});
        if (!consent) {
            EXPECT_TRUE(sink->names().empty()) << "nothing is sent without consent";
            continue;
        }
        const auto records = sink->records();
        // Asserted rather than expected, because the lines below index the second record.
        ASSERT_EQ(sink->names(), (std::vector<std::string>{"onboarding.started", "onboarding.completed"}))
            << "the buffered events first, the completion after them";
        EXPECT_EQ(records[1].properties.at("seconds_taken").integerValue(), 95) << "whole seconds, truncated";
        EXPECT_EQ(records[1].properties.at("skipped"), AnalyticsProperty::boolean(false));
    }
}

// A quit half-way writes none of the choices: the next launch starts over from the first screen.
TEST_F(IntroductionModelTest, AQuitHalfWayLeavesTheNextLaunchAtTheFirstScreenWithTheInitialValues)
{
    {
        // The inner scope stands for one run of the application: leaving it destroys the model
        // without a finish, while the store lives on for the next run.
        FirstRunState firstRun(defaults);
        ASSERT_TRUE(firstRun.needsOnboarding());
        auto model = make();
        model->recordAutomatically.set(false);
        model->writeSummaries.set(false);
        model->usesAITool.set(true);
        walkTo(*model, Step::permissions);
    } // quit
    // The keys hold different types, so both readings are tried; a value of either kind would mean
    // that a choice had leaked into the store.
    for (const char* key : {Settings::Key::automaticMeetingDetection, Settings::Key::automaticSummary,
                            Settings::Key::summaryHelperModel, FirstRunState::seenKey})
        EXPECT_FALSE(defaults.string(key).has_value() || defaults.boolean(key).has_value()) << key;

    FirstRunState again(defaults);
    EXPECT_TRUE(again.needsOnboarding());
    auto model = make();
    EXPECT_EQ(model->step(), Step::pitch);
    // The run before the quit had set these three to the opposite, so the values here can only be
    // the model's initial ones.
    EXPECT_TRUE(model->recordAutomatically());
    EXPECT_TRUE(model->writeSummaries());
    EXPECT_FALSE(model->usesAITool());
    EXPECT_EQ(model->pickedAITool(), "");
}

// The finish reaches the first-run state through onFinish. markSeen then turns the flag off, tells
// the observer once and stores the mark that later launches read.
TEST_F(IntroductionModelTest, FinishingMarksTheIntroductionSeenForLaterLaunches)
{
    FirstRunState firstRun(defaults);
    int notices = 0;
    firstRun.needsOnboarding.observeChanges([&] { ++notices; });
    firstRun.setNeedsOnboarding(true);
    EXPECT_EQ(notices, 0) << "the same value tells nobody";

    IntroductionModel::Services services;
    services.defaults = &defaults;
    services.clock = &clock;
    // Captured by reference, which holds because firstRun is declared before the model and so
    // outlives it.
    services.onFinish = [&] { firstRun.markSeen(); };
    IntroductionModel model(std::move(services));
    walkTo(model, Step::models);
    model.goForward();
    EXPECT_FALSE(firstRun.needsOnboarding());
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(defaults.boolean(FirstRunState::seenKey), true);
    // A second object over the same store has only the stored mark to go by, not the first
    // object's memory.
    EXPECT_FALSE(FirstRunState(defaults).needsOnboarding()) << "a later launch on the store";
}

// The switch follows the state the login service reports, not the user's last click. That is why a
// request still awaiting approval shows as on and a failed one as off.
TEST_F(IntroductionModelTest, TheLoginSwitchShowsWhatTheSystemReports)
{
    login = IntroductionModel::LoginItemState::pendingApproval;
    auto model = make();
    EXPECT_TRUE(model->launchAtLogin()) << "awaiting approval shows on";
    EXPECT_TRUE(model->loginItemAwaitsApproval());

    login = IntroductionModel::LoginItemState::notRegistered;
    model = make();
    EXPECT_FALSE(model->launchAtLogin());
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_FALSE(model->loginItemAwaitsApproval());

    // Switched off while the service still works, so the failing attempt starts from a known off
    // state. The exception must also stay inside the model, or it would end the test.
    model->setLaunchAtLogin(false);
    loginFails = true;
    model->setLaunchAtLogin(true);
    EXPECT_FALSE(model->launchAtLogin()) << "a failed registration leaves the switch off";
}

} // namespace
} // namespace vellumo
