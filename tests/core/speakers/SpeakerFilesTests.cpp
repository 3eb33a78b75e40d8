/*
 * Exercises the files behind speakers: one JSON record per person, the bindings of a meeting's
 * labels, and the decoded speakers of a session. Valid records go out through write and come back
 * through load or loadAll, while damaged or odd ones are put down as raw text so that only the
 * reading side meets them. Reading reports trouble as an empty optional or by skipping a file,
 * whereas writing a record with an unusable identifier or picture name throws. Tests that touch
 * the disk make their own TempDir, so nothing carries over between them.
 */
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

// The values follow the member order of SpeakerRecord: identifier, name, picture, self flag,
// state, creation time, update time. The picture starts absent, so a test that needs one sets it
// afterwards.
SpeakerRecord person(std::string id, std::string name = "Ann")
{
    return {std::move(id), std::move(name), std::nullopt, false, SpeakerState::named, "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z"};
}

TEST(SpeakerFiles, IdsThatCouldEscapeTheFolderAreRefused)
{
    // Two dots in a row are enough for a refusal, even inside a single path component as in
    // "x..y". Control characters count as bad too, the newline as well as 0x7f.
    for (const char* bad : {"", "a/b", "a\\b", "..", "x..y", "a\nb", "a\x7f"})
        EXPECT_FALSE(SpeakerFiles::isValidID(bad)) << bad;
    EXPECT_TRUE(SpeakerFiles::isValidID("spkr_0a1b"));

    TempDir dir;
    EXPECT_THROW(SpeakerFiles::write(person("../evil"), dir.path()), std::system_error);
    auto withBadPicture = person("spkr_1");
    withBadPicture.picture = "../x.png";
    // The identifier is fine here and only the picture name is bad. The check has to come before
    // the record is written, or a spkr_1.json would be left behind.
    EXPECT_THROW(SpeakerFiles::write(withBadPicture, dir.path()), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir / "spkr_1.json"));
    // Loading answers a bad identifier with no record, where writing throws.
    EXPECT_EQ(SpeakerFiles::load("../spkr_1", dir.path()), std::nullopt);
}

TEST(SpeakerFiles, WriteLoadAllAndRemoveWithPicture)
{
    TempDir dir;
    auto people = dir / "Speakers" / "nested";
    auto b = person("spkr_b", "Bo");
    b.picture = "spkr_b.png";
    b.state = SpeakerState::provisional;
    // Neither "Speakers" nor "nested" exists yet, so write has to create the whole path.
    SpeakerFiles::write(b, people);
    SpeakerFiles::write(person("spkr_a"), people);
    writeText(people / "broken.json", "{");
    writeText(people / "notes.txt", "x");
    writeText(people / "spkr_b.png", "png");

    auto all = SpeakerFiles::loadAll(people);
    // Five files lie in the folder, but only the two valid records count. spkr_a comes first
    // although it was written second, so the result is ordered and does not follow the order of
    // writing.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, "spkr_a");
    EXPECT_EQ(all[1], b);
    EXPECT_NE(readText(people / "spkr_b.json").find("\"picture\": \"spkr_b.png\""), std::string::npos);

    SpeakerFiles::remove("spkr_b", people, "spkr_b.png"); // the kept picture stays
    EXPECT_TRUE(std::filesystem::exists(people / "spkr_b.png"));
    EXPECT_FALSE(std::filesystem::exists(people / "spkr_b.json"));
    // The record is written again because the first remove took it. This time no picture is named
    // to be kept, so the picture goes with the record.
    SpeakerFiles::write(b, people);
    SpeakerFiles::remove("spkr_b", people);
    EXPECT_FALSE(std::filesystem::exists(people / "spkr_b.png"));
    EXPECT_EQ(SpeakerFiles::loadAll(dir / "absent").size(), 0u);
}

TEST(SpeakerFiles, StateIsOptionalOnReadingButMustBeKnown)
{
    TempDir dir;
    // This fragment ends without a comma, while each non-empty state fragment below brings its
    // own. That keeps the joined text valid JSON even when the state is left out.
    const std::string common = R"("created_at": "2025-01-01T00:00:00Z", "updated_at": "2025-01-01T00:00:00Z", "is_self": false, "name": "Ann")";
    struct Case {
        const char* id;
        std::string state; // the member as it stands in the file, or empty for none
        // No value here means that the whole record is refused, not that it loads without a state.
        std::optional<SpeakerState> expected;
    };
    const Case cases[] = {
        {"spkr_none", "", SpeakerState::named},
        {"spkr_null", R"("state": null,)", SpeakerState::named},
        {"spkr_prov", R"("state": "provisional",)", SpeakerState::provisional},
        {"spkr_ign", R"("state": "ignored",)", SpeakerState::ignored},
        {"spkr_odd", R"("state": "archived",)", std::nullopt},
        {"spkr_num", R"("state": 1,)", std::nullopt},
    };
    for (const Case& c : cases) {
        writeText(dir / (std::string(c.id) + ".json"), "{" + c.state + R"("id": ")" + c.id + R"(", )" + common + "}");
        auto record = SpeakerFiles::load(c.id, dir.path());
        EXPECT_EQ(record ? std::optional(record->state) : std::nullopt, c.expected) << c.id;
    }
    // The records without a state, with null, "provisional" and "ignored" load; "archived" and the
    // number 1 do not, which leaves four of six.
    EXPECT_EQ(SpeakerFiles::loadAll(dir.path()).size(), 4u);

    // The state is always written, so it reads back the same.
    auto ignored = person("spkr_w");
    ignored.state = SpeakerState::ignored;
    SpeakerFiles::write(ignored, dir.path());
    EXPECT_NE(readText(dir / "spkr_w.json").find(R"("state": "ignored")"), std::string::npos);
    EXPECT_EQ(SpeakerFiles::load("spkr_w", dir.path()), ignored);
}

TEST(SpeakerFiles, RemoveTakesAnUnreadableRecordAndPictureURLsStayInTheFolder)
{
    TempDir dir;
    writeText(dir / "spkr_bad.json", R"({"id": "spkr_bad", "state": "archived"})");
    // The record cannot be decoded because its state is unknown, so removal must not depend on
    // loading it first.
    SpeakerFiles::remove("spkr_bad", dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / "spkr_bad.json"));
    SpeakerFiles::remove("spkr_missing", dir.path()); // nothing to remove, nothing thrown

    EXPECT_EQ(SpeakerFiles::folder(dir.path()), dir / "Speakers");
    auto record = person("spkr_p");
    EXPECT_EQ(record.pictureURL(dir.path()), std::nullopt);
    record.picture = "Ann's photo.png";
    EXPECT_EQ(record.pictureURL(dir.path()), dir / "Ann's photo.png");
    for (const char* unsafe : {"../x.png", "a/b.png", ""}) {
        record.picture = unsafe;
        EXPECT_EQ(record.pictureURL(dir.path()), std::nullopt) << unsafe;
    }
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
    // None of the stored values contains the word, so finding it would mean that the absent score
    // was written as null instead of being left out.
    EXPECT_EQ(text.find("null"), std::string::npos);
    // A number where the identifier should be text makes the whole file unreadable, not just that
    // one label.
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
    // One bad label refuses the whole document, as with the first text, whose entry has no track.
    // A missing labels member and an array at the top level are refused as well.
    for (const char* bad : {R"({"labels": {"S1": {"speech_seconds": 1}}})", R"({"labels": {"S1": {"track": "x", "speech_seconds": 1, "space": "pca"}}})",
                            R"({"diarizer": "d"})", "[]"})
        EXPECT_FALSE(SessionSpeakers::decode(bad)) << bad;
}

} // namespace
