/*
 * Checks the texts, identifiers and actions that VellumoNotification derives from an event, and
 * how it posts them. A notification value is turned into a request, which post hands to a centre;
 * here that is a fake that records what it receives and answers at once. A failed add comes back
 * through the completion and ends in the pipeline log, whose targets are shared by the whole
 * process and must be taken out again after use.
 */
#include "log/PipelineLog.h"
#include "notifications/NavigationArea.h"
#include "notifications/VellumoNotification.h"
#include "Strings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vellumo;
using N = VellumoNotification;

namespace {

// A centre that keeps what it is given and fails adds on request.
class FakeCenter : public UserNotificationCenter {
public:
    std::vector<UserNotificationRequest> added;
    std::vector<UserNotificationCategory> categories;
    std::weak_ptr<UserNotificationDelegate> delegate;
    // Null stands for a successful add; a set pointer is passed to every completion until the test
    // clears it.
    std::exception_ptr addError;
    // Stays as the test sets it. Even a granted request leaves it undecided, so a test must change
    // it by hand to play a user who has decided.
    NotificationAuthorizationStatus status = NotificationAuthorizationStatus::notDetermined;
    int authorizationRequests = 0;

    void setDelegate(std::weak_ptr<UserNotificationDelegate> d) override { delegate = std::move(d); }
    void setCategories(std::vector<UserNotificationCategory> c) override { categories = std::move(c); }
    void add(UserNotificationRequest request, AddCompletion completion) override
    {
        added.push_back(std::move(request));
        // Completes before add returns, so a test can look at the outcome right after post,
        // without waiting.
        completion(addError);
    }
    void getAuthorizationStatus(std::function<void(NotificationAuthorizationStatus)> completion) override { completion(status); }
    void requestAuthorization(std::function<void(bool)> completion) override
    {
        ++authorizationRequests;
        completion(true);
    }
};

// Its text carries a path with a user's folder name, while its type name gives nothing away, so
// the test can tell which of the two a log record holds.
class DiskFull : public std::runtime_error {
public:
    DiskFull() : std::runtime_error("no space left on /home/dana") {}
};

} // namespace

TEST(VellumoNotification, StoppedForSleepPromisingPowerCarriesNoAction)
{
    N n = N::RecordingStopped{N::StopReason::systemSleep, std::nullopt, TranscriptionPromise::whenPluggedIn, "2025.03.04-0905"};
    // Two catalogue texts joined by one space: why the recording stopped, then what is promised
    // about its transcription.
    EXPECT_EQ(n.body(), Strings::localized("notification.stop.systemSleep", "") + " " +
                            Strings::localized("menubar.blocked.capped.whenPluggedIn", ""));
    EXPECT_EQ(n.title(), Strings::localized("notification.recordingStopped.title", ""));
    EXPECT_FALSE(n.subtitle()) << "no source, no subtitle";
    EXPECT_FALSE(n.action());
    auto request = n.request();
    EXPECT_FALSE(request.content.categoryIdentifier);
    // Without an action the map has no vellumo.action key at all, rather than an empty value.
    EXPECT_EQ(request.content.userInfo, (NotificationUserInfo{{"vellumo.kind", "recording.stopped"}, {"vellumo.session", "2025.03.04-0905"}}));
    // Session and kind make up the identifier, while the thread uses the session alone, so other
    // notifications of one session share its thread but not its identifier.
    EXPECT_EQ(request.identifier, "2025.03.04-0905.recording.stopped");
    EXPECT_EQ(request.content.threadIdentifier, "session.2025.03.04-0905");
    EXPECT_EQ(request.content.interruptionLevel, NotificationInterruptionLevel::active);
}

TEST(VellumoNotification, FailedStartWithMicrophoneDeniedOffersSystemSettings)
{
    // The flag says that the microphone was denied; it changes both the body and the action, as
    // the false cases below show.
    N n = N::RecordingFailedToStart{true};
    auto request = n.request();
    // A failed start has no session, so the kind alone is the identifier and the thread falls back
    // to one for the whole app.
    EXPECT_EQ(request.identifier, "recording.failedToStart");
    EXPECT_EQ(request.content.threadIdentifier, "vellumo.app");
    EXPECT_EQ(request.content.categoryIdentifier, "vellumo.action.openSystemSettings");
    EXPECT_EQ(request.content.userInfo, (NotificationUserInfo{{"vellumo.kind", "recording.failedToStart"}, {"vellumo.action", "openSystemSettings"}}));
    EXPECT_EQ(request.content.body, Strings::localized("permission.microphone.denied", ""));
    EXPECT_EQ(N(N::RecordingFailedToStart{false}).action(), N::Action::openVellumo);
    EXPECT_EQ(N(N::RecordingFailedToStart{false}).body(), Strings::localized("menubar.status.failed.body", ""));
}

TEST(VellumoNotification, TranscriptionFailedShowsTheFolderAndOpensVellumo)
{
    N n = N::TranscriptionFailed{"2025.03.04-0905"};
    EXPECT_EQ(n.subtitle(), "2025.03.04-0905");
    EXPECT_EQ(n.userInfo().at("vellumo.action"), "openVellumo");
    EXPECT_EQ(n.request().content.categoryIdentifier, "vellumo.action.openVellumo");
    EXPECT_EQ(n.requestIdentifier(), "2025.03.04-0905.transcription.failed");
}

TEST(VellumoNotification, TextsComeFromTheCatalogue)
{
    // Every text resolves: a key missing from the catalogue would come back as itself.
    const N all[] = {
        N::RecordingStarted{"Meet", "s"},
        N::RecordingStopped{N::StopReason::meetingEnded, "Meet", TranscriptionPromise::now, "s"},
        N::RecordingStopped{N::StopReason::detectionDisabled, std::nullopt, TranscriptionPromise::notPromised, "s"},
        N::RecordingStopped{N::StopReason::safetyLimit, std::nullopt, TranscriptionPromise::now, "s"},
        N::RecordingFailedToStart{false},
        N::RecordingNotFinalised{"09:05", "s"},
        N::TranscriptionFailed{"s"},
    };
    for (const auto& n : all) {
        EXPECT_EQ(n.title().find("notification."), std::string::npos) << n.title();
        EXPECT_EQ(n.title().find("menubar."), std::string::npos) << n.title();
        EXPECT_EQ(n.body().find("notification."), std::string::npos) << n.body();
        EXPECT_EQ(n.body().find("menubar."), std::string::npos) << n.body();
    }
    EXPECT_NE(N(N::RecordingNotFinalised{"09:05", "s"}).body().find("09:05"), std::string::npos);
    EXPECT_EQ(N(N::RecordingStarted{"Meet", "s"}).subtitle(), "Meet");
    for (auto action : {N::Action::openVellumo, N::Action::openSystemSettings})
        EXPECT_EQ(N::actionTitle(action).find('.'), std::string::npos) << N::actionTitle(action);
}

TEST(VellumoNotification, IdsRoundTripAndUnknownTextsNameNothing)
{
    for (auto kind : {N::Kind::recordingStarted, N::Kind::recordingStopped, N::Kind::recordingFailedToStart,
                      N::Kind::recordingNotFinalised, N::Kind::transcriptionFailed})
        EXPECT_EQ(N::kindFromID(N::kindID(kind)), kind);
    // Ids match exactly: one capital letter is enough to miss.
    EXPECT_FALSE(N::kindFromID("recording.Started"));
    EXPECT_EQ(N::actionFromID("openSystemSettings"), N::Action::openSystemSettings);
    // The start of a valid id still names no action.
    EXPECT_FALSE(N::actionFromID("open"));
    EXPECT_EQ(navigationAreaFromString("groups"), NavigationArea::groups);
    EXPECT_EQ(toString(NavigationArea::settings), "settings");
    EXPECT_FALSE(navigationAreaFromString("Meetings"));
}

TEST(VellumoNotification, PostingTwiceForOneSessionUsesOneRequestIdentifier)
{
    FakeCenter center;
    N::post(N::TranscriptionFailed{"2025.03.04-0905"}, &center);
    N::post(N::TranscriptionFailed{"2025.03.04-0905"}, &center);
    // Both posts reach the centre: post drops no repeats itself and leaves it to the equal
    // identifier to mark them as one notification.
    ASSERT_EQ(center.added.size(), 2u);
    EXPECT_EQ(center.added[0].identifier, center.added[1].identifier);
    N::post(N::TranscriptionFailed{"2025.03.04-0905"}, nullptr); // no service: nothing, no crash
}

TEST(VellumoNotification, AFailedPostIsLoggedSafeThenSensitive)
{
    auto target = std::make_shared<test::CollectingLogTarget>();
    PipelineLog::install({target});
    FakeCenter center;
    center.addError = std::make_exception_ptr(DiskFull());
    N::post(N::TranscriptionFailed{"2025.03.04-0905"}, &center);
    center.addError = nullptr;
    N::post(N::TranscriptionFailed{"2025.03.04-0905"}, &center); // success logs nothing
    // The log is flushed before its target is taken out, so that both records have arrived when
    // they are read; the empty install keeps later tests from writing to this target.
    PipelineLog::flush();
    PipelineLog::install({});
    auto records = target->records();
    // Both records come from the first post. One failure gives a pair: the safe record names only
    // the error's type, the sensitive one holds its text.
    ASSERT_EQ(records.size(), 2u);
    const auto& safe = records[0];
    const auto& sensitive = records[1];
    EXPECT_EQ(safe.privacy, PipelinePrivacy::safe);
    EXPECT_EQ(safe.message, "notification failed: DiskFull");
    EXPECT_EQ(sensitive.privacy, PipelinePrivacy::sensitive);
    EXPECT_NE(sensitive.message.find("no space left on /home/dana"), std::string::npos);
    for (const auto& r : records) {
        EXPECT_EQ(r.stage, PipelineStage::app);
        EXPECT_EQ(r.severity, PipelineSeverity::warn);
        EXPECT_FALSE(r.session);
        // One timestamp is used for both, which lets a reader pair them up.
        EXPECT_EQ(r.timestamp, safe.timestamp);
    }
}

TEST(VellumoNotification, RegistersOneCategoryPerActionAndAsksOnlyWhenUndecided)
{
    FakeCenter center;
    auto delegate = std::shared_ptr<UserNotificationDelegate>();
    N::registerCategories(delegate, &center);
    ASSERT_EQ(center.categories.size(), 2u);
    EXPECT_EQ(center.categories[0].identifier, "vellumo.action.openVellumo");
    ASSERT_EQ(center.categories[0].actions.size(), 1u);
    EXPECT_EQ(center.categories[0].actions[0].identifier, "openVellumo");
    EXPECT_TRUE(center.categories[0].actions[0].foreground);
    EXPECT_EQ(center.categories[1].identifier, "vellumo.action.openSystemSettings");
    EXPECT_EQ(center.categories[1].actions[0].identifier, "openSystemSettings");

    N::checkSettings(&center);
    EXPECT_EQ(center.authorizationRequests, 1);
    for (auto decided : {NotificationAuthorizationStatus::authorized, NotificationAuthorizationStatus::denied,
                         NotificationAuthorizationStatus::provisional}) {
        // Only the undecided state above led to a request; with each of these three the count must
        // stay at 1.
        center.status = decided;
        N::checkSettings(&center);
    }
    EXPECT_EQ(center.authorizationRequests, 1);
    N::checkSettings(nullptr);
}
