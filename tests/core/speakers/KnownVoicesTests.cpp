#include "speakers/Bindings.h"
#include "speakers/KnownVoices.h"
#include "speakers/LiveSpeakerLinker.h"
#include "speakers/SessionSpeakers.h"
#include "speakers/SpeakerAttribution.h"
#include "speakers/SpeakerDiarizer.h"
#include "speakers/SpeakerFiles.h"
#include "speakers/VectorCoding.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace vellumo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeText;

// A unit vector in 4 dimensions at the given cosine to the axis `towards` (0 or 1).
std::vector<float> voice(double cosine, int towards = 0, int away = 2)
{
    std::vector<float> v(4, 0.0f);
    v[towards] = static_cast<float>(cosine);
    v[away] = static_cast<float>(std::sqrt(1 - cosine * cosine));
    return v;
}

Voiceprint print(std::vector<float> vector) { return {VoiceSpace::emb256, std::move(vector)}; }

SpeakerRecord person(std::string id, std::string name, SpeakerState state = SpeakerState::named)
{
    return {std::move(id), std::move(name), std::nullopt, false, state, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"};
}

struct KnownVoicesTest : ::testing::Test {
    TempDir dir;
    fs::path support = dir / "support";
    fs::path sessions = support / "Sessions";

    void SetUp() override
    {
        fs::create_directories(sessions);
        for (const auto& record : {person("spkr_ann", "Ann"), person("spkr_ign", "Ignored", SpeakerState::ignored),
                                   person("spkr_v1", "Voice 1", SpeakerState::provisional),
                                   person("spkr_v3", "Voice 3", SpeakerState::provisional)})
            SpeakerFiles::write(record, SpeakerFiles::folder(support));
    }

    // A session folder binding each label to a person, with the labels' stored voices.
    fs::path session(const std::string& name, const std::map<std::string, std::string>& bound,
                     const std::map<std::string, SessionSpeakers::Entry>& voices)
    {
        fs::path folder = sessions / name;
        fs::create_directories(folder);
        if (!bound.empty()) {
            Bindings bindings;
            for (const auto& [label, speaker] : bound)
                bindings.labels[label] = {speaker, "manual", std::nullopt, "2025-01-01T00:00:00Z"};
            Bindings::write(folder, bindings);
        }
        if (!voices.empty())
            SessionSpeakers::write(folder, std::string("test"), voices);
        return folder;
    }

    static SessionSpeakers::Entry stored(const std::vector<float>& vector)
    {
        return {"system", 30, VoiceSpace::emb256, VectorCoding::encodeBase64(vector)};
    }
};

TEST_F(KnownVoicesTest, LoadTakesTheBoundPrintsOfEveryOtherSession)
{
    session("2025.01.01-0900", {{"them-1", "spkr_ann"}, {"them-2", "spkr_ign"}, {"me", "spkr_ann"}},
            {{"them-1", stored(voice(1.0))}, {"them-2", stored(voice(1.0, 1))}, {"me", {"mic", 5, std::nullopt, std::nullopt}}});
    // The session being recorded is left out.
    session("2025.01.03-0900", {{"them", "spkr_bob"}}, {{"them", stored(voice(1.0, 3))}});
    // Without one of the two files a folder gives nothing.
    session("2025.01.04-0900", {}, {{"them", stored(voice(1.0, 3))}});
    session("2025.01.05-0900", {{"them", "spkr_bob"}}, {});
    // Vectors that are not Base64 or not whole floats are skipped, the rest of the folder taken.
    session("2025.01.06-0900", {{"them-1", "spkr_bad"}, {"them-2", "spkr_odd"}, {"them-3", "spkr_ok"}, {"them-9", "spkr_none"}},
            {{"them-1", {"system", 1, VoiceSpace::emb256, "not base64!"}},
             {"them-2", {"system", 1, VoiceSpace::emb256, "AAAAAAA="}},
             {"them-3", stored(voice(1.0, 1, 3))}});
    writeText(sessions / "2025.01.07-0900" / "bindings.json", "{ damaged");
    writeText(sessions / "a file", "not a session");

    KnownVoices gallery = KnownVoices::load(sessions, support, "2025.01.03-0900");
    std::vector<std::string> speakers;
    for (const auto& candidate : gallery.candidates)
        speakers.push_back(candidate.speakerID);
    std::sort(speakers.begin(), speakers.end());
    EXPECT_EQ(speakers, (std::vector<std::string>{"spkr_ann", "spkr_ign", "spkr_ok"}));
    EXPECT_EQ(gallery.names, (std::map<std::string, std::string>{{"spkr_ann", "Ann"}, {"spkr_v1", "Voice 1"}, {"spkr_v3", "Voice 3"}}));
    EXPECT_EQ(gallery.allNames, (std::vector<std::string>{"Ann", "Ignored", "Voice 1", "Voice 3"}));

    // No sessions folder: the people alone.
    KnownVoices bare = KnownVoices::load(dir / "missing", support, "");
    EXPECT_TRUE(bare.candidates.empty());
    EXPECT_EQ(bare.allNames.size(), 4u);
    EXPECT_EQ(KnownVoices::load(dir / "missing", dir / "nobody", ""), KnownVoices::empty());
}

TEST_F(KnownVoicesTest, LiveSpeakersAreNamedInNumericOrderOfTheirLabels)
{
    session("2025.01.01-0900", {{"them-1", "spkr_ann"}, {"them-2", "spkr_ign"}},
            {{"them-1", stored(voice(1.0))}, {"them-2", stored(voice(1.0, 1))}});
    const KnownVoices gallery = KnownVoices::load(sessions, support, "");
    const std::map<std::string, Voiceprint> live{
        {"them-10", print(voice(1.0, 3))},    // nobody: numbered after "them-2"
        {"them-2", print(voice(0.0))},        // nobody
        {"them-1", print(voice(0.95))},       // Ann
        {"them-3", print(voice(0.95, 1))},    // an ignored person: no name at all
        {"them-4", print(voice(0.80))},       // below the threshold: a new voice
    };
    const std::map<std::string, std::string> expected{
        {"them-1", "Ann"}, {"them-2", "Voice 4"}, {"them-4", "Voice 5"}, {"them-10", "Voice 6"}};
    EXPECT_EQ(gallery.nameLiveSpeakers(live, 0.88f, 0.05f), expected);
    // The gallery does not change: the same call names the same.
    EXPECT_EQ(gallery.nameLiveSpeakers(live, 0.88f, 0.05f), expected);
    // A voice close to two people within the margin goes to neither.
    const std::vector<float> between{0.7f, 0.7f, 0.141421f, 0};
    EXPECT_EQ(gallery.nameLiveSpeakers({{"them", print(between)}}, 0.5f, 0.05f).at("them"), "Voice 4");
}

// Hands out prepared answers in order, as a diarizer of live chunks would.
class ScriptedDiarizer : public SpeakerDiarizer {
public:
    std::deque<DiarizationOutput> answers;

    std::string model() const override { return "scripted"; }
    std::future<void> prepare(ProgressHandler) override { return ready(); }
    std::future<DiarizationOutput> diarizeFile(const std::filesystem::path&) override { return next(); }
    std::future<DiarizationOutput> diarize(std::vector<float>) override { return next(); }
    std::future<void> release() override { return ready(); }

private:
    static std::future<void> ready()
    {
        std::promise<void> done;
        done.set_value();
        return done.get_future();
    }
    std::future<DiarizationOutput> next()
    {
        std::promise<DiarizationOutput> answer;
        answer.set_value(answers.front());
        answers.pop_front();
        return answer.get_future();
    }
};

TEST_F(KnownVoicesTest, LiveChunksOfADiarizerKeepTheirVoicesAndNameKnownPeople)
{
    session("2025.01.01-0900", {{"them", "spkr_ann"}}, {{"them", stored(voice(1.0))}});
    ScriptedDiarizer diarizer;
    // The engine's ids mean nothing across chunks: Ann is "1" in the first and "0" in the second.
    diarizer.answers.push_back({{{"0", 0.0, 4.0}, {"1", 4.0, 9.0}}, {{"0", print(voice(1.0, 1))}, {"1", print(voice(0.97))}}});
    diarizer.answers.push_back({{{"0", 0.5, 3.0}, {"2", 3.0, 6.0}}, {{"0", print(voice(0.96))}}});

    LiveSpeakerLinker linker(0.8f);
    diarizer.prepare({}).get();
    double offset = 0;
    for (int chunk = 0; chunk < 2; ++chunk, offset += 10)
        linker.link(diarizer.diarize(std::vector<float>(16000)).get(), offset);

    EXPECT_EQ(linker.turns, (std::vector<SpeakerTurn>{{"live-1", 0, 4}, {"live-2", 4, 9}, {"live-2", 10.5, 13}, {"live-3", 13, 16}}));
    // A voice without a print is a speaker without one.
    EXPECT_EQ(linker.voiceprints().size(), 2u);

    // Labelled as a track's turns and prints are, then named from the gallery.
    std::vector<RawSpeakerTurn> raw;
    for (const SpeakerTurn& turn : linker.turns)
        raw.push_back({turn.label, turn.start, turn.end});
    auto labelled = SpeakerAttribution::labelPrints(linker.voiceprints(), raw, "them");
    auto names = KnownVoices::load(sessions, support, "").nameLiveSpeakers(labelled, 0.88f, 0.05f);
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"them-1", "Voice 4"}, {"them-2", "Ann"}}));

    std::vector<TranscriptSegment> lines{{1, 3, "hello", {}, {}}, {11, 12.5, "again", {}, {}}, {14, 15, "who", {}, {}}};
    auto segments = SpeakerAttribution::attribute(lines, SpeakerAttribution::labelTurns(raw, "them"), "them");
    std::vector<std::string> speakers;
    for (const auto& segment : segments)
        speakers.push_back(segment.speaker);
    EXPECT_EQ(speakers, (std::vector<std::string>{"them-1", "them-2", "them-3"}));
}

} // namespace
} // namespace vellumo
