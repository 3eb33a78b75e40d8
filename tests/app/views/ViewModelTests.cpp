#include "LiveTranscriptViewModel.h"
#include "NavigationViewModel.h"

#include "LiveTranscriptModel.h"
#include "NavigationModel.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace vellumo {
namespace {

TEST(LiveTranscriptViewModel, ShowsTheLinesInOrderWithTheirSpeakersNamesAndTellsOfEachChange)
{
    LiveTranscriptModel model;
    LiveTranscriptViewModel view(model);
    int changes = 0;
    QObject::connect(&view, &LiveTranscriptViewModel::changed, [&] { ++changes; });
    model.begin("2026-12-14 10.00.00", SystemTime{});
    EXPECT_GT(changes, 0);
    EXPECT_EQ(view.session(), QStringLiteral("2026-12-14 10.00.00"));
    EXPECT_EQ(view.status(), QStringLiteral("starting"));

    LiveTranscriptUpdate update;
    update.session = "2026-12-14 10.00.00";
    update.segments = {{"them-1", 1000, 2000, "the second", std::nullopt, std::nullopt},
                       {"me", 0, 900, "the first", std::nullopt, std::nullopt}};
    update.drafts = {{"them-2", 1000, 1500, "a draft", std::nullopt, std::nullopt}};
    update.behindSeconds = 150;
    model.apply(update);
    LiveTranscriptModel::Known known;
    known.voices.candidates = {{"ada", Voiceprint{VoiceSpace::emb256, {1, 0}}}};
    known.voices.names = {{"ada", "Ada"}};
    known.threshold = 0.5f;
    model.setKnown(known);
    update.prints = {{"them-1", Voiceprint{VoiceSpace::emb256, {1, 0}}}};
    model.apply(update);

    EXPECT_EQ(view.status(), QStringLiteral("behind"));
    EXPECT_EQ(view.minutesBehind(), 3);
    const auto lines = view.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].toMap()[QStringLiteral("text")].toString(), QStringLiteral("the first"));
    EXPECT_EQ(lines[0].toMap()[QStringLiteral("name")].toString(), QStringLiteral("me"));
    EXPECT_EQ(lines[1].toMap()[QStringLiteral("name")].toString(), QStringLiteral("Ada"));
    EXPECT_FALSE(lines[1].toMap()[QStringLiteral("isDraft")].toBool());
    EXPECT_TRUE(lines[2].toMap()[QStringLiteral("isDraft")].toBool());
    EXPECT_EQ(view.tail(), 1500); // the last final line and the last draft, not the latest end
    EXPECT_FALSE(view.modelProgress().isValid());

    int retries = 0;
    model.retryModel = [&] { ++retries; };
    view.retryModel();
    EXPECT_EQ(retries, 1);
    model.setUnavailable(LiveSwitchUnavailable::transcriptionOff);
    EXPECT_EQ(view.unavailable(), QStringLiteral("transcriptionOff"));
}

TEST(NavigationViewModel, DrivesTheNavigationByAreaNamesAndIgnoresUnknownOnes)
{
    NavigationModel model;
    NavigationViewModel view(model);
    int changes = 0;
    QObject::connect(&view, &NavigationViewModel::changed, [&] { ++changes; });
    view.openMeeting(QStringLiteral("a"));
    EXPECT_TRUE(view.showsMeetingDetail());
    EXPECT_EQ(view.meeting(), QStringLiteral("a"));
    view.go(QStringLiteral("people"));
    EXPECT_EQ(view.area(), QStringLiteral("people"));
    const int before = changes;
    view.go(QStringLiteral("elsewhere"));
    view.openMeeting(QString());
    EXPECT_EQ(changes, before);
    view.go(QStringLiteral("meetings"));
    view.closeMeeting();
    EXPECT_EQ(view.meeting(), QString());
    EXPECT_FALSE(view.showsMeetingDetail());
}

} // namespace
} // namespace vellumo
