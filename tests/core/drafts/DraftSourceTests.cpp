#include "drafts/DraftSource.h"

#include "summaries/SummaryEdits.h"

#include "DraftTestFolder.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

using nlohmann::json;

TEST(DraftSource, NoUsableSummaryGivesNone)
{
    test::DraftTestFolder f;
    EXPECT_FALSE(DraftSource::load(f.folder, f.speakers));
    test::writeText(f.folder / "summary.json", "{\"summary\": 5}");
    EXPECT_FALSE(DraftSource::load(f.folder, f.speakers));
}

TEST(DraftSource, RendersThePromptOfEachDraft)
{
    test::DraftTestFolder f;
    f.writeSummary();
    f.person("spkr_me", " Ann ", SpeakerState::named, true);
    f.person("spkr_b", "Bo");
    f.person("spkr_p", "Provisional", SpeakerState::provisional);
    f.person("spkr_i", "Ignored", SpeakerState::ignored);
    f.bind({{"them-10", "spkr_b"}, {"them-2", "spkr_p"}, {"them", "spkr_i"}, {"me", "spkr_me"}, {"x", "../bad"}});
    SessionMeta::write(f.folder, "mtg_a", SystemTime{} + std::chrono::hours(1), SystemTime{} + std::chrono::hours(2), 3600,
                       {{"mic", "mic.opus", 0}});
    auto source = DraftSource::load(f.folder, f.speakers);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->attendees, (std::vector<std::string>{"Ann", "Bo"}));
    EXPECT_EQ(source->sender, "Ann");
    EXPECT_EQ(source->durationSeconds, 3600);
    EXPECT_EQ(source->title, "Summary title");
    EXPECT_EQ(source->prompt(true), "Meeting: Summary title\nPeople: Ann, Bo\nWriter: Ann\n\nSummary:\nWe agreed the "
                                    "budget.\nSecond line.\n\nDecisions:\n- Ship Friday\n\nAction points:\n- Ann: Send "
                                    "notes\n- Book room\n\nOpen questions:\n- Who signs?");
    EXPECT_EQ(source->prompt(false).find("Writer: "), std::string::npos);

    // An empty stored title wins over the summary's; no decisions give "- none".
    test::writeText(f.folder / "meeting.json", R"({"title":""})");
    json bare = test::DraftTestFolder::summaryDocument();
    bare.erase("decisions");
    bare.erase("title");
    f.writeSummary(bare);
    source = DraftSource::load(f.folder, f.speakers);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->prompt(false).starts_with("Meeting: \nPeople: "));
    EXPECT_NE(source->prompt(false).find("Decisions:\n- none\n"), std::string::npos);
    std::filesystem::remove(f.folder / "meeting.json");
    source = DraftSource::load(f.folder, f.speakers);
    EXPECT_TRUE(source->prompt(false).starts_with("People: Ann, Bo\n"));
}

TEST(DraftSource, NamesKeepTheFirstOfTwoEqualNames)
{
    test::DraftTestFolder f;
    f.writeSummary();
    f.person("spkr_b", "Ann");
    f.person("spkr_me", "Ann ", SpeakerState::named, true);
    f.bind({{"me-self", "spkr_me"}, {"them", "spkr_b"}});
    auto names = DraftSource::loadNames(f.folder, f.speakers);
    EXPECT_EQ(names.attendees, (std::vector<std::string>{"Ann"}));
    EXPECT_EQ(names.sender, std::nullopt);
    std::filesystem::remove(f.folder / "bindings.json");
    auto source = DraftSource::load(f.folder, f.speakers);
    EXPECT_NE(source->prompt(true).find("People: not named\nWriter: not named"), std::string::npos);
}

TEST(DraftSource, FingerprintFollowsOnlyAppliedEdits)
{
    test::DraftTestFolder f;
    f.writeSummary();
    const auto plain = DraftSource::load(f.folder, f.speakers)->fingerprint;
    EXPECT_EQ(plain, (SummaryFingerprint{"2026-08-01T11:00:00Z", std::nullopt}));

    auto edited = [&](const json& edits) {
        test::writeText(f.folder / "summary.edits.json", edits.dump());
        return DraftSource::load(f.folder, f.speakers);
    };
    // Made against another summary: not applied, no digest.
    auto other = edited({{"edited_from", "2026-01-01T00:00:00Z"}, {"decisions", {"Changed"}}});
    EXPECT_EQ(other->fingerprint, plain);
    EXPECT_EQ(other->summary.decisions, std::vector<std::string>{"Ship Friday"});
    // Setting nothing: no digest either.
    EXPECT_EQ(edited({{"edited_from", "2026-08-01T11:00:00Z"}})->fingerprint, plain);

    auto one = edited({{"edited_from", "2026-08-01T11:00:00Z"}, {"decisions", {"Ship Monday"}}});
    ASSERT_TRUE(one->fingerprint.editsSha256);
    EXPECT_EQ(one->fingerprint.editsSha256->size(), 64u);
    EXPECT_EQ(one->summary.decisions, std::vector<std::string>{"Ship Monday"});
    EXPECT_EQ(edited({{"edited_from", "2026-08-01T11:00:00Z"}, {"decisions", {"Ship Monday"}}})->fingerprint,
              one->fingerprint);
    EXPECT_NE(edited({{"edited_from", "2026-08-01T11:00:00Z"}, {"decisions", {"Ship Mondax"}}})->fingerprint,
              one->fingerprint);
    test::writeText(f.folder / "summary.edits.json", "{broken");
    EXPECT_EQ(DraftSource::load(f.folder, f.speakers)->fingerprint, plain);
}

TEST(DraftSource, Sha256HexIsLowercaseHex)
{
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace vellumo
