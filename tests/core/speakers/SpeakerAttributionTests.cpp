/*
 * Pins down how diarizer output becomes speaker labels, first within one track and then across
 * live chunks. The attribution tests feed literal turns to static functions that label them, find
 * change points and match transcript lines by overlap. The voiceprint test fixes the arithmetic
 * that linking relies on, and the linker tests call one linker repeatedly, so their expectations
 * depend on the order of the calls. The last test is the one that goes to disk, in a temporary
 * folder.
 */
#include "speakers/LiveSpeakerLinker.h"
#include "speakers/SessionSpeakers.h"
#include "speakers/SpeakerAttribution.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellumo {
namespace {

std::vector<std::string> labelsOf(const std::vector<SpeakerTurn>& turns)
{
    std::vector<std::string> labels;
    for (const auto& t : turns)
        labels.push_back(t.label);
    return labels;
}

TEST(SpeakerAttribution, LabelsOneSpeakerBareAndSeveralByFirstAppearance)
{
    EXPECT_EQ(labelsOf(SpeakerAttribution::labelTurns({{"S7", 0, 1}, {"S7", 2, 3}}, "them")),
              (std::vector<std::string>{"them", "them"}));
    // Numbers follow the order of appearance, not the ids: B speaks first and becomes "them-1"
    // although A sorts before it.
    EXPECT_EQ(labelsOf(SpeakerAttribution::labelTurns({{"B", 0, 1}, {"A", 1, 2}, {"B", 2, 3}}, "them")),
              (std::vector<std::string>{"them-1", "them-2", "them-1"}));
    EXPECT_TRUE(SpeakerAttribution::labelTurns({}, "them").empty());
}

TEST(SpeakerAttribution, LabelPrintsFollowTheTurnLabelsAndDropPrintsWithoutTurns)
{
    Voiceprint a{VoiceSpace::emb256, {1, 0}}, b{VoiceSpace::emb256, {0, 1}}, stray{VoiceSpace::emb256, {1, 1}};
    // The numbering comes from the turns, so b gets "them-1" because B starts at 0, whatever the
    // order of the prints.
    auto several = SpeakerAttribution::labelPrints({{"A", a}, {"B", b}, {"X", stray}}, {{"B", 0, 1}, {"A", 1, 2}}, "them");
    EXPECT_EQ(several, (std::map<std::string, Voiceprint>{{"them-1", b}, {"them-2", a}}));
    // X has no turn and does not count as a second speaker, so the label stays bare.
    auto one = SpeakerAttribution::labelPrints({{"A", a}, {"X", stray}}, {{"A", 0, 1}}, "them");
    EXPECT_EQ(one, (std::map<std::string, Voiceprint>{{"them", a}}));
}

TEST(SpeakerAttribution, ChangePoints)
{
    struct Case {
        std::vector<SpeakerTurn> turns;
        std::vector<double> points;
    };
    // A point is a start after 0 where the speaker differs from the one before. A first turn at 0
    // gives none but one at 1.5 does, and B following B at 9 gives none.
    std::vector<Case> cases{
        {{}, {}},
        {{{"A", 0, 5}, {"B", 5, 9}, {"B", 9, 12}, {"A", 12, 15}}, {5, 12}},
        {{{"A", 1.5, 5}, {"B", 5, 9}, {"B", 9, 12}, {"A", 12, 15}}, {1.5, 5, 12}},
        // Unsorted input is sorted by start; a repeat of the same time is taken once.
        {{{"B", 5, 9}, {"A", 0, 5}, {"A", 5, 6}}, {5}},
        {{{"A", -1, 0}, {"B", 0, 3}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeakerAttribution::changePoints(c.turns), c.points);
}

TEST(SpeakerAttribution, AttributeTakesTheLargestOverlapTheEarlierOnTiesElseTheDefault)
{
    // "them-2" is listed first although "them-1" starts earlier, so the tie for "b" shows that
    // start time decides, not position in the list.
    std::vector<SpeakerTurn> turns{{"them-2", 4, 8}, {"them-1", 0, 4}, {"them-1", 8, 10}};
    std::vector<TranscriptSegment> segments{
        {0.5, 3, "a", {}, {}},  // inside them-1
        {2, 6, "b", {}, {}},    // 2 s each side: the turn starting first wins
        {3, 8.5, "c", {}, {}},  // mostly them-2
        {10, 11, "d", {}, {}},  // touches the last turn only at its end
        {12, 13, "e", {}, {}},
    };
    auto labelled = SpeakerAttribution::attribute(segments, turns, "them");
    std::vector<std::string> labels;
    for (const auto& s : labelled)
        labels.push_back(s.speaker);
    EXPECT_EQ(labels, (std::vector<std::string>{"them-1", "them-1", "them-2", "them", "them"}));
    EXPECT_EQ(labelled[2].segment, segments[2]);
    for (const auto& s : SpeakerAttribution::attribute(segments, {}, "me"))
        EXPECT_EQ(s.speaker, "me");
}

// Scales v to length 1 through the averaging code. The result is dereferenced unchecked, so v must
// not be empty or all zeros.
Voiceprint unit(std::vector<float> v)
{
    return *Voiceprint::average(VoiceSpace::emb256, {{v, 1.0}});
}

TEST(Voiceprint, AverageAndCosine)
{
    // A single vector's weight cancels out: (3, 4) has length 5 and gives (0.6, 0.8).
    auto averaged = Voiceprint::average(VoiceSpace::plda128, {{{3, 4}, 2.0}});
    ASSERT_TRUE(averaged);
    EXPECT_FLOAT_EQ(averaged->vector[0], 0.6f);
    EXPECT_FLOAT_EQ(averaged->vector[1], 0.8f);
    // No average exists for zero total weight, mixed dimensions or a zero vector. The weight 1e-50
    // is above zero as a double but too small for a float, and counts as nothing too.
    EXPECT_FALSE(Voiceprint::average(VoiceSpace::plda128, {{{3, 4}, 0.0}}));
    EXPECT_FALSE(Voiceprint::average(VoiceSpace::plda128, {{{3, 4}, 1.0}, {{1, 2, 3}, 1.0}}));
    EXPECT_FALSE(Voiceprint::average(VoiceSpace::plda128, {{{0, 0}, 5.0}}));
    EXPECT_FALSE(Voiceprint::average(VoiceSpace::plda128, {{{3, 4}, 1e-50}}));

    EXPECT_EQ(Voiceprint::cosine({1, 0}, {0, 1}), 0.0f);
    // Lengths are divided out: a dot product of -2 over lengths 1 and 2 gives -1.
    EXPECT_EQ(Voiceprint::cosine({1, 0}, {-2, 0}), -1.0f);
    EXPECT_FALSE(Voiceprint::cosine({1, 0}, {1, 0, 0}));
    EXPECT_FALSE(Voiceprint::cosine({0, 0}, {1, 0}));
}

// A unit vector at `similarity` to (1, 0).
std::vector<float> at(float similarity)
{
    // The second component brings the length to 1, so 0.85 gives about (0.85, 0.53). The
    // similarity must lie within -1 and 1, or the root is not a number.
    return {similarity, std::sqrt(1 - similarity * similarity)};
}

TEST(LiveSpeakerLinker, JoinsAKnownVoiceAtTheThresholdAndAddsOneBelowIt)
{
    LiveSpeakerLinker linker(0.8f);
    auto first = linker.link({{"S1", 0, 2}}, {{"S1", unit({1, 0})}}, 0);
    EXPECT_EQ(first, (std::vector<SpeakerTurn>{{"live-1", 0, 2}}));

    // The print decides, not the id: "S9" joins the voice first seen as "S1" because 0.85 reaches
    // 0.8. The offset of 30 moves 1.0 to 31.0.
    auto joined = linker.link({{"S9", 1.0, 2.5}}, {{"S9", Voiceprint{VoiceSpace::emb256, at(0.85f)}}}, 30);
    EXPECT_EQ(joined, (std::vector<SpeakerTurn>{{"live-1", 31.0, 32.5}}));
    ASSERT_EQ(linker.known.size(), 1u);
    EXPECT_EQ(linker.known[0].chunks.size(), 2u);
    // The print moved toward the new chunk: the weighted mean of both, normalised.
    EXPECT_LT(linker.known[0].print->vector[0], 1.0f);

    // The id "S1" returns with another voice. The known print now lies between (1, 0) and (0.85,
    // 0.53), so its cosine to (0, 1) is at most about 0.53 and a new speaker is added.
    auto added = linker.link({{"S1", 0, 1}}, {{"S1", Voiceprint{VoiceSpace::emb256, {0, 1}}}}, 60);
    EXPECT_EQ(added.front().label, "live-2");
    EXPECT_EQ(linker.turns.size(), 3u);
    EXPECT_EQ(linker.voiceprints().size(), 2u);
}

TEST(LiveSpeakerLinker, TwoVoicesLikeOneSpeakerBothJoinItAndAVoiceWithoutPrintNeverMatches)
{
    LiveSpeakerLinker linker(0.8f);
    linker.link({{"A", 0, 1}}, {{"A", unit({1, 0})}}, 0);
    // Matching is not one to one: two ids of the same chunk may end up as the same live speaker.
    auto both = linker.link({{"x", 0, 1}, {"y", 1, 2}},
                            {{"x", Voiceprint{VoiceSpace::emb256, at(0.9f)}}, {"y", Voiceprint{VoiceSpace::emb256, at(0.95f)}}},
                            10);
    EXPECT_EQ(labelsOf(both), (std::vector<std::string>{"live-1", "live-1"}));

    // With no print there is nothing to compare, so even the repeated id "q" gets a new label in
    // the next chunk.
    auto silent = linker.link({{"q", 0, 1}}, {}, 20);
    EXPECT_EQ(silent.front().label, "live-2");
    auto again = linker.link({{"q", 0, 1}}, {}, 30);
    EXPECT_EQ(again.front().label, "live-3");
    EXPECT_EQ(linker.voiceprints().count("live-2"), 0u);
}

TEST(SessionSpeakers, WriteRoundTripsAndFailsLoudly)
{
    test::TempDir dir;
    std::map<std::string, SessionSpeakers::Entry> labels{
        {"them-1", {"system", 12.5, VoiceSpace::emb256, "AACAPw=="}},
        {"me", {"mic", 3.0, std::nullopt, std::nullopt}},
    };
    SessionSpeakers::write(dir.path(), std::string("diarizer-x"), labels);
    auto read = SessionSpeakers::read(dir.path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->diarizer, "diarizer-x");
    EXPECT_EQ(read->labels, labels);

    // The fault is installed after the first write, which has to succeed. The failing write
    // carries no labels, so finding two afterwards proves the earlier contents survived.
    test::FaultyFileSystem faulty;
    faulty.failOperation("writeFileAtomically");
    FileSystem::Override use(faulty);
    EXPECT_THROW(SessionSpeakers::write(dir.path(), std::nullopt, {}), std::system_error);
    EXPECT_EQ(SessionSpeakers::read(dir.path())->labels.size(), 2u);
}

} // namespace
} // namespace vellumo
