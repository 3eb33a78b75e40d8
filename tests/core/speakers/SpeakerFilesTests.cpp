#include "speakers/Bindings.h"
#include "speakers/SessionSpeakers.h"
#include "speakers/SpeakerFiles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::TempDir;
using vellumo::test::readText;
using vellumo::test::writeText;

namespace {

SpeakerRecord person(std::string id, std::string name = "Ann")
{
    return {std::move(id), std::move(name), std::nullopt, false, SpeakerState::named, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"};
}

TEST(SpeakerFiles, IdsThatCouldEscapeTheFolderAreRefused)
{
    for (const char* bad : {"", "a/b", "a\\b", "..", "x..y", "a\nb", "a\x7f"})
        EXPECT_FALSE(SpeakerFiles::isValidID(bad)) << bad;
    EXPECT_TRUE(SpeakerFiles::isValidID("spkr_0a1b"));

    TempDir dir;
    EXPECT_THROW(SpeakerFiles::write(person("../evil"), dir.path()), std::system_error);
    auto withBadPicture = person("spkr_1");
    withBadPicture.picture = "../x.png";
    EXPECT_THROW(SpeakerFiles::write(withBadPicture, dir.path()), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir / "spkr_1.json"));
    EXPECT_EQ(SpeakerFiles::load("../spkr_1", dir.path()), std::nullopt);
}

TEST(SpeakerFiles, WriteLoadAllAndRemoveWithPicture)
{
    TempDir dir;
    auto people = dir / "Speakers" / "nested";
    auto b = person("spkr_b", "Bo");
    b.picture = "spkr_b.png";
    b.state = SpeakerState::provisional;
    SpeakerFiles::write(b, people);
    SpeakerFiles::write(person("spkr_a"), people);
    writeText(people / "broken.json", "{");
    writeText(people / "notes.txt", "x");
    writeText(people / "spkr_b.png", "png");

    auto all = SpeakerFiles::loadAll(people);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, "spkr_a");
    EXPECT_EQ(all[1], b);
    EXPECT_NE(readText(people / "spkr_b.json").find("\"picture\": \"spkr_b.png\""), std::string::npos);

    SpeakerFiles::remove("spkr_b", people, "spkr_b.png"); // the kept picture stays
    EXPECT_TRUE(std::filesystem::exists(people / "spkr_b.png"));
    EXPECT_FALSE(std::filesystem::exists(people / "spkr_b.json"));
    SpeakerFiles::write(b, people);
    SpeakerFiles::remove("spkr_b", people);
    EXPECT_FALSE(std::filesystem::exists(people / "spkr_b.png"));
    EXPECT_EQ(SpeakerFiles::loadAll(dir / "absent").size(), 0u);
}

TEST(Bindings, RoundTripLeavesOutAbsentScore)
{
    TempDir dir;
    Bindings bindings;
    bindings.labels["me"] = {"spkr_self", "self", std::nullopt, "2025-01-01T00:00:00Z"};
    bindings.labels["S1"] = {"spkr_x", "auto", 0.91, "2025-01-01T00:00:00Z"};
    Bindings::write(dir.path(), bindings);
    EXPECT_EQ(Bindings::read(dir.path())->labels, bindings.labels);
    const std::string text = readText(dir / "bindings.json");
    EXPECT_EQ(text.find("null"), std::string::npos);
    writeText(dir / "bindings.json", R"({"labels": {"me": {"speaker_id": 3}}})");
    EXPECT_EQ(Bindings::read(dir.path()), std::nullopt);
}

TEST(SessionSpeakers, DecodesEntriesAndRefusesMalformedOnes)
{
    auto speakers = SessionSpeakers::decode(
        R"({"diarizer": "d", "labels": {"S1": {"track": "system", "speech_seconds": 12.5, "space": "emb256", "vector": "AACAPw=="},
                                         "me": {"track": "mic", "speech_seconds": 3}}, "extra": 1})");
    ASSERT_TRUE(speakers);
    EXPECT_EQ(speakers->diarizer, "d");
    EXPECT_EQ(speakers->labels.at("S1").space, VoiceSpace::emb256);
    EXPECT_EQ(speakers->labels.at("S1").vector, "AACAPw==");
    EXPECT_EQ(speakers->labels.at("me").speechSeconds, 3.0);
    EXPECT_FALSE(speakers->labels.at("me").space);
    for (const char* bad : {R"({"labels": {"S1": {"speech_seconds": 1}}})", R"({"labels": {"S1": {"track": "x", "speech_seconds": 1, "space": "pca"}}})",
                            R"({"diarizer": "d"})", "[]"})
        EXPECT_FALSE(SessionSpeakers::decode(bad)) << bad;
}

} // namespace
