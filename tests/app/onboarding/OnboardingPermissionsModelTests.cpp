/*
 * Tests the grants OnboardingPermissionsModel shows and the analytics events it records, with the
 * system-audio probe, the microphone status and the microphone answer all scripted. The fixture's
 * lambdas read its fields when called, so a test steers a model that already exists by changing
 * status, answer or probe->allowed between calls. Models are built afresh through make(), while
 * the probe, its call count and the analytics sink last for the whole test and add up across them.
 * Outcomes are read from the model's grants and from events().
 */
#include "OnboardingPermissionsModel.h"
#include "QueueMainThread.h"

#include "RecordingAnalyticsSink.h"
#include "analytics/Analytics.h"
#include "audio/AudioTrackRecording.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vellumo {
namespace {

using Grant = OnboardingPermissionsModel::Grant;
using Authorisation = OnboardingPermissionsModel::Authorisation;

// A system-audio probe that answers as told and counts its calls.
class ScriptedProbe : public SystemAudioProbing {
public:
    std::exception_ptr probe() override
    {
        // Counted before the answer is chosen, so a refused attempt counts like a successful one.
        ++calls;
        // A null exception_ptr means the capture worked. A refusal is returned as a stored
        // exception and not thrown.
        return allowed ? nullptr : std::make_exception_ptr(std::runtime_error("refused"));
    }
    bool allowed = false;
    int calls = 0;
};

class OnboardingPermissionsModelTest : public ::testing::Test {
protected:
    // Member initialisers run before this body, so the sink already exists when it is installed.
    OnboardingPermissionsModelTest() { Analytics::install({analytics}); }
    ~OnboardingPermissionsModelTest() override { Analytics::reset(); }

    // The lambdas capture the fixture by pointer, so a model must not outlive it. The tests keep
    // theirs as locals, which are gone before the fixture is destroyed.
    std::unique_ptr<OnboardingPermissionsModel> make()
    {
        OnboardingPermissionsModel::Dependencies dependencies;
        dependencies.recorder = probe;
        dependencies.microphoneStatus = [this] { return status; };
        dependencies.requestMicrophone = [this] { return answer; };
        dependencies.postToMain = [this](std::function<void()> work) { main.post(std::move(work)); };
        dependencies.clock = &clock;
        return std::make_unique<OnboardingPermissionsModel>(std::move(dependencies));
    }
    // "permission/result" of every event recorded so far.
    std::vector<std::string> events()
    {
        // Flushed first, so that the records read below include what was recorded just before the
        // call.
        Analytics::flush();
        std::vector<std::string> out;
        for (const auto& record : analytics->records()) {
            // An event of another name fails the test here. EXPECT and not ASSERT, because a fatal
            // assertion cannot be used in a function that returns a value.
            EXPECT_EQ(record.name, "onboarding.permission_result");
            out.push_back(record.properties.at("permission").tokenValue().rawValue + "/" +
                          record.properties.at("result").tokenValue().rawValue);
        }
        return out;
    }

    std::shared_ptr<test::RecordingAnalyticsSink> analytics = std::make_shared<test::RecordingAnalyticsSink>();
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
    test::QueueMainThread main;
    ManualClock clock;
    Authorisation status = Authorisation::notDetermined;
    bool answer = false;
};

TEST_F(OnboardingPermissionsModelTest, TheMicrophoneRowStartsFromTheCurrentAuthorisation)
{
    const std::vector<std::pair<Authorisation, Grant>> cases{{Authorisation::notDetermined, Grant::notAsked},
                                                             {Authorisation::authorised, Grant::granted},
                                                             {Authorisation::denied, Grant::denied},
                                                             {Authorisation::restricted, Grant::denied}};
    for (const auto& [given, expected] : cases) {
        // Set before make(), because the row is checked straight after construction, with no
        // request in between.
        status = given;
        auto model = make();
        EXPECT_EQ(model->microphone(), expected);
        EXPECT_EQ(model->systemAudio(), Grant::notAsked);
    }
    // The sound server decides on Linux: only its refusal is a refusal.
    EXPECT_EQ(OnboardingPermissionsModel::authorisation(AudioAccess::Microphone::authorised), Authorisation::authorised);
    EXPECT_EQ(OnboardingPermissionsModel::authorisation(AudioAccess::Microphone::denied), Authorisation::denied);
    // Neither a missing server nor a missing source is a refusal, so both give notDetermined,
    // which the table above turns into notAsked and not denied.
    EXPECT_EQ(OnboardingPermissionsModel::authorisation(AudioAccess::Microphone::noServer), Authorisation::notDetermined);
    EXPECT_EQ(OnboardingPermissionsModel::authorisation(AudioAccess::Microphone::noCaptureSource),
              Authorisation::notDetermined);
    EXPECT_TRUE(events().empty());
}

TEST_F(OnboardingPermissionsModelTest, TheMicrophoneAnswerDecidesTheEventAndTheStatusAfterItTheRow)
{
    // before is the status at construction, after the one in place when access is requested, and
    // answer what the request returns; row and event are the expected outcome.
    struct Case {
        Authorisation before, after;
        bool answer;
        Grant row;
        const char* event;
    };
    const std::vector<Case> cases{
        {Authorisation::denied, Authorisation::denied, false, Grant::denied, "microphone/denied"},
        {Authorisation::authorised, Authorisation::authorised, true, Grant::granted, "microphone/granted"},
        {Authorisation::notDetermined, Authorisation::authorised, true, Grant::granted, "microphone/granted"},
        // An answer and a status that disagree: the answer names the event, the status the row.
        {Authorisation::notDetermined, Authorisation::denied, true, Grant::denied, "microphone/granted"},
    };
    for (const auto& c : cases) {
        status = c.before;
        auto model = make();
        int notified = 0;
        // Unchanged cases expect a count of 0, so registering the observer must not itself call
        // it.
        model->microphone.observe([&](const Grant&) { ++notified; });
        status = c.after;
        answer = c.answer;
        // Events of earlier cases stay in the sink, so the wait is for one more than there were:
        // the third case starts at 2 and waits for 3.
        const auto before = events().size();
        model->requestMicrophoneAccess();
        // Fatal on a timeout, because back() below needs at least one event.
        ASSERT_TRUE(main.runUntil([&] { return events().size() == before + 1; }));
        EXPECT_EQ(model->microphone(), c.row);
        EXPECT_EQ(events().back(), c.event);
        EXPECT_EQ(notified, c.before == c.after ? 0 : 1) << "an equal grant tells nobody";
    }
}

TEST_F(OnboardingPermissionsModelTest, SystemAudioIsTriedOnceThenAgainOnlyWhileWaiting)
{
    auto model = make();
    model->recheckSystemAudio();
    EXPECT_EQ(probe->calls, 0) << "nothing to re-check before the first attempt";

    model->requestSystemAudio();
    EXPECT_EQ(model->systemAudio(), Grant::waiting);
    EXPECT_TRUE(events().empty()) << "a failed first attempt records nothing";
    model->requestSystemAudio();
    EXPECT_EQ(probe->calls, 1) << "only the first request probes";

    model->recheckSystemAudio();
    EXPECT_EQ(model->systemAudio(), Grant::denied);
    EXPECT_EQ(events(), std::vector<std::string>{"screen/denied"});
    // The probe would now succeed, so a count that stays at 2 shows that neither call tried it
    // again.
    probe->allowed = true;
    model->recheckSystemAudio();
    model->requestSystemAudio();
    EXPECT_EQ(model->systemAudio(), Grant::denied) << "denied is final for the run";
    EXPECT_EQ(probe->calls, 2);

    // A new model starts over from notAsked but shares the probe: its request and first re-check
    // take the count from 2 to 4, and the re-check after the grant adds nothing.
    auto later = make();
    probe->allowed = false;
    later->requestSystemAudio();
    probe->allowed = true;
    later->recheckSystemAudio();
    EXPECT_EQ(later->systemAudio(), Grant::granted);
    later->recheckSystemAudio();
    EXPECT_EQ(probe->calls, 4);

    auto atOnce = make();
    atOnce->requestSystemAudio();
    EXPECT_EQ(atOnce->systemAudio(), Grant::granted) << "a recorder that can capture already answers at once";
    // One event for each of the three models, in order. The waiting states of the first two left
    // none.
    EXPECT_EQ(events(), (std::vector<std::string>{"screen/denied", "screen/granted", "screen/granted"}));
}

} // namespace
} // namespace vellumo
