/*
 * Follows a notification from its payload to what the app does with it: whether it is shown, where
 * a click leads, when permission is asked for and whether a failure is announced again. The first
 * tests check the decision functions alone with plain values. The failure tests add marker files
 * in temporary folders, and the router test joins payload, presentation and routing with a fake
 * controller. Results are compared as values, so no desktop notification service is needed.
 */
#include "foundation/FileSystem.h"
#include "notifications/FailureNotice.h"
#include "notifications/NotificationRouter.h"
#include "notifications/NotificationRouting.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using N = VellumoNotification;
using K = VellumoNotification::Kind;
using A = VellumoNotification::Action;
using Decision = NotificationPresentation::Decision;

// The payload is a map of strings, and a reader gives nothing for a key that is missing or a value
// it does not know.
TEST(NotificationPayload, ReadsKnownValuesOnly)
{
    NotificationUserInfo info{{"vellumo.kind", "transcription.failed"}, {"vellumo.session", "2025.03.04-0905"},
                              {"vellumo.action", "openVellumo"}};
    EXPECT_EQ(NotificationPayload::kind(info), K::transcriptionFailed);
    EXPECT_EQ(NotificationPayload::session(info), "2025.03.04-0905");
    EXPECT_EQ(NotificationPayload::action(info), A::openVellumo);
    // The kind looks plausible but is not in the list, so it must read as absent instead of
    // falling back to a similar one.
    NotificationUserInfo odd{{"vellumo.kind", "transcription.finished"}, {"vellumo.action", "launch"}};
    EXPECT_FALSE(NotificationPayload::kind(odd));
    EXPECT_FALSE(NotificationPayload::action(odd));
    EXPECT_FALSE(NotificationPayload::session(odd));
    EXPECT_FALSE(NotificationPayload::kind({}));
}

TEST(NotificationPresentation, ProblemsAlwaysShowRecordingNewsOnlyWhenAway)
{
    // Being in front suppresses just the started and stopped notices. Problems are shown even
    // then, and so is a notification of unknown kind, so that nothing is lost silently.
    struct Case {
        std::optional<K> kind;
        bool inFront;
        Decision expected;
    } cases[] = {
        {K::recordingStopped, true, Decision::suppress},   {K::recordingStopped, false, Decision::present},
        {K::recordingStarted, true, Decision::suppress},   {K::recordingStarted, false, Decision::present},
        {K::transcriptionFailed, true, Decision::present}, {K::recordingFailedToStart, true, Decision::present},
        {K::recordingNotFinalised, true, Decision::present}, {std::nullopt, true, Decision::present},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotificationPresentation::decide(c.kind, c.inFront), c.expected)
            << (c.kind ? N::kindID(*c.kind) : "none") << " front=" << c.inFront;
}

TEST(NotificationRouting, RoutesByDismissalThenActionThenKind)
{
    const std::optional<std::string> s = "2025.03.04-0905";
    // Dismissal wins over everything, as the last two rows show. A meeting opens only for a failed
    // transcription with a session; without one, or for an unfinalised recording that has one, the
    // same action opens the window.
    struct Case {
        std::optional<K> kind;
        std::optional<A> action;
        std::optional<std::string> session;
        bool dismissed;
        NotificationRoute expected;
    } cases[] = {
        {K::transcriptionFailed, A::openVellumo, s, false, NotificationRoute::openMeeting(*s)},
        {K::transcriptionFailed, std::nullopt, s, false, NotificationRoute::openMeeting(*s)},
        {K::transcriptionFailed, A::openVellumo, std::nullopt, false, NotificationRoute::openWindow()},
        {K::recordingNotFinalised, A::openVellumo, s, false, NotificationRoute::openWindow()},
        {K::recordingFailedToStart, A::openSystemSettings, std::nullopt, false, NotificationRoute::openSystemSettings()},
        {K::recordingStarted, std::nullopt, s, false, NotificationRoute::openWindow()},
        {std::nullopt, std::nullopt, std::nullopt, false, NotificationRoute::openWindow()},
        {K::transcriptionFailed, A::openVellumo, s, true, NotificationRoute::ignore()},
        {K::recordingFailedToStart, A::openSystemSettings, std::nullopt, true, NotificationRoute::ignore()},
    };
    // Counting by index gives the message a case number, starting at 0, since routes and optionals
    // are awkward to print.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(NotificationRouting::route(c.kind, c.action, c.session, c.dismissed), c.expected) << "case " << i;
    }
}

// The first call is the one that may ask. Each refusal below flips a single argument of it, so a
// failure points at that one condition.
TEST(NotificationPermissionMoment, AsksOnceOnARealOccasion)
{
    EXPECT_TRUE(NotificationPermissionMoment::shouldAsk(true, false, false, false, false));
    EXPECT_FALSE(NotificationPermissionMoment::shouldAsk(false, false, false, false, false));
    EXPECT_FALSE(NotificationPermissionMoment::shouldAsk(true, true, false, false, false)) << "second occasion";
    EXPECT_FALSE(NotificationPermissionMoment::shouldAsk(true, false, true, false, false)) << "shutting down";
    EXPECT_FALSE(NotificationPermissionMoment::shouldAsk(true, false, false, true, false)) << "going to sleep";
    EXPECT_FALSE(NotificationPermissionMoment::shouldAsk(true, false, false, false, true)) << "UI test";
    // A user who has already refused is not asked again; only the undecided status leads to a
    // request.
    EXPECT_TRUE(NotificationPermissionMoment::needsRequest(NotificationAuthorizationStatus::notDetermined));
    EXPECT_FALSE(NotificationPermissionMoment::needsRequest(NotificationAuthorizationStatus::denied));
}

TEST(FailureNotice, AnnouncesEachFailureOnce)
{
    test::TempDir folder;
    int posted = 0;
    auto post = [&] { ++posted; };
    // Writing the failure marker before announce() matters, because the outcome depends on whether
    // that file exists beside the notified marker.
    auto fail = [&](bool cancelled) {
        test::writeText(folder / "transcribe.failed", ""); // the coordinator's marker comes first
        return FailureNotice::announce(folder.path(), cancelled, post);
    };

    // The first announcement posts once and leaves its own marker. The second call finds both
    // files and stays silent, so `posted` remains 1.
    EXPECT_EQ(fail(false), FailureNotice::Outcome::announce);
    EXPECT_TRUE(FailureNotice::isMarked(folder.path()));
    EXPECT_EQ(fail(false), FailureNotice::Outcome::silent) << "same failure, already announced";
    EXPECT_EQ(posted, 1);

    // Queued again: all three markers go, so the next failure is announced.
    std::filesystem::remove(folder / "transcribe.failed");
    // Without this step the old marker would still stand and silence the next failure, as it did
    // for the second call above.
    FailureNotice::clearMarker(folder.path());
    FailureNotice::clearMarker(folder.path()); // a missing marker is no error
    EXPECT_FALSE(FailureNotice::isMarked(folder.path()));
    EXPECT_EQ(fail(false), FailureNotice::Outcome::announce);
    EXPECT_EQ(posted, 2);

    // A cancelled job is never announced; a stalled one (not counted as cancelled) is.
    test::TempDir other;
    test::writeText(other / "transcribe.failed", "");
    EXPECT_EQ(FailureNotice::announce(other.path(), true, post), FailureNotice::Outcome::silent);
    // The cancelled call must leave no marker behind, otherwise the real failure in the next line
    // would be taken as already announced.
    EXPECT_FALSE(FailureNotice::isMarked(other.path()));
    EXPECT_EQ(FailureNotice::announce(other.path(), false, post), FailureNotice::Outcome::announce);
    EXPECT_EQ(posted, 3);
}

// The arguments are: cancelled, already announced, failure marker present. Silence needs a
// cancelled job, or both markers together.
TEST(FailureNotice, OutcomeTable)
{
    using O = FailureNotice::Outcome;
    EXPECT_EQ(FailureNotice::outcome(false, true, true), O::silent);
    EXPECT_EQ(FailureNotice::outcome(false, false, true), O::announce);
    EXPECT_EQ(FailureNotice::outcome(false, true, false), O::announce) << "the failure marker was lost: announce again";
    EXPECT_EQ(FailureNotice::outcome(true, false, true), O::silent);
    // The marker's path is the session folder plus a fixed file name; it is worked out without the
    // folder having to exist.
    EXPECT_EQ(FailureNotice::markerURL("/s/2025.03.04-0905"), std::filesystem::path("/s/2025.03.04-0905/transcribe.notified"));
}

// A failed write of the marker must not throw out of mark(). The price is a possible repeat: with
// no marker on disk, the next announce() counts the failure as new.
TEST(FailureNotice, AnUnwritableMarkerIsNotReported)
{
    test::TempDir folder;
    test::FaultyFileSystem faulty;
    faulty.failOperation("writeFile", "transcribe.notified");
    // The override needs a named object that lives through the calls below; a temporary would be
    // gone at the end of this line.
    FileSystem::Override use(faulty);
    FailureNotice::mark(folder.path());
    EXPECT_FALSE(FailureNotice::isMarked(folder.path()));
}

namespace {

// Stands in for the app controller: a test sets `inFront` and reads back the routes in the order
// they arrived.
class FakeController : public NotificationRouteHandler {
public:
    bool inFront = false;
    std::vector<NotificationRoute> routes;
    bool isAppInFront() override { return inFront; }
    void handle(const NotificationRoute& route) override { routes.push_back(route); }
};

} // namespace

TEST(NotificationRouter, DecidesPresentationAndHandsRoutesToTheController)
{
    auto controller = std::make_shared<FakeController>();
    int mainHops = 0;
    // Both callbacks run the work at once on the calling thread and count it, so each result can
    // be checked right after its call.
    NotificationRouter router(
        controller, [&](const std::function<void()>& work) { ++mainHops; work(); },
        [&](std::function<void()> work) { ++mainHops; work(); });

    NotificationUserInfo stopped = N(N::RecordingStopped{N::StopReason::meetingEnded, "Meet", TranscriptionPromise::now, "s"}).userInfo();
    NotificationUserInfo failed = N(N::TranscriptionFailed{"2025.03.04-0905"}).userInfo();
    controller->inFront = true;
    // The app is in front, so the stopped notice is held back while the failure below is still
    // shown. With `inFront` false, the same stopped notice appears.
    EXPECT_FALSE(router.willPresent(stopped).shown());
    EXPECT_EQ(router.willPresent(failed), (NotificationPresentationOptions{true, true}));
    controller->inFront = false;
    EXPECT_TRUE(router.willPresent(stopped).shown());

    router.didReceive({UserNotificationResponse::defaultActionIdentifier, failed});
    router.didReceive({"openVellumo", failed});
    // A dismissal still reaches the controller, as an explicit ignore route, which is why four
    // responses give four recorded routes.
    router.didReceive({UserNotificationResponse::dismissActionIdentifier, failed});
    router.didReceive({"openSystemSettings", N(N::RecordingFailedToStart{true}).userInfo()});
    EXPECT_EQ(controller->routes,
              (std::vector<NotificationRoute>{NotificationRoute::openMeeting("2025.03.04-0905"),
                                              NotificationRoute::openMeeting("2025.03.04-0905"), NotificationRoute::ignore(),
                                              NotificationRoute::openSystemSettings()}));
    // One hop per call: three willPresent and four didReceive make 7. The check stands before the
    // reset, so the calls below are not part of the count.
    EXPECT_EQ(mainHops, 7);

    controller.reset(); // the app controller is gone: everything is shown, nothing routed
    EXPECT_TRUE(router.willPresent(stopped).shown());
    // There is no controller left to record a route, so this call only has to return normally.
    router.didReceive({"openVellumo", failed});
}
