#include "drafts/DraftEdits.h"
#include "drafts/DraftMarkers.h"
#include "drafts/FollowUpEmail.h"
#include "drafts/MeetingMinutes.h"
#include "language/HelperError.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vellumo {
namespace {

using nlohmann::json;

const DraftProvenance provenance{"qwen", "followup-email-v1", "2026-08-01T12:00:00Z",
                                 SummaryFingerprint{"2026-08-01T11:00:00Z", std::string(64, 'a')}};

TEST(DraftFiles, DraftsRoundTripWithSortedKeysAndNoNulls)
{
    test::TempDir dir;
    FollowUpEmail email{provenance, "Budget", "Hi all,\n- Ship Friday"};
    email.write(dir.path());
    EXPECT_EQ(FollowUpEmail::load(dir.path()), email);
    const std::string text = test::readText(dir / "email.json");
    EXPECT_LT(text.find("\"body\""), text.find("\"provenance\""));
    EXPECT_LT(text.find("\"created_at\""), text.find("\"from_summary\""));

    MeetingMinutes minutes{provenance, MinutesReply{"Budget agreed", "Short.", {}, {{"Send notes", std::nullopt}}, {}}};
    minutes.write(dir.path());
    EXPECT_EQ(MeetingMinutes::load(dir.path()), minutes);
    const json stored = json::parse(test::readText(dir / "minutes.json"));
    EXPECT_EQ(stored["minutes"]["questions"], json::array());
    EXPECT_FALSE(stored["minutes"]["actions"][0].contains("owner"));

    // No digest is written as a missing key, not as null.
    FollowUpEmail plain{DraftProvenance{"m", "t", "c", SummaryFingerprint{"s", std::nullopt}}, "S", "B"};
    plain.writeFile("other.json", dir.path());
    EXPECT_FALSE(json::parse(test::readText(dir / "other.json"))["provenance"]["from_summary"].contains("edits_sha256"));
}

TEST(DraftFiles, DamagedDraftsReadAsNone)
{
    const json goodProvenance = {{"model", "m"}, {"task", "t"}, {"created_at", "c"}, {"from_summary", {{"created_at", "s"}}}};
    const json goodMinutes = {{"headline", "h"}, {"summary", "s"}, {"decisions", json::array()},
                              {"actions", {{{"text", "a"}, {"owner", nullptr}}}}, {"questions", json::array()}};
    struct Case {
        const char* name;
        const char* file;
        std::string contents;
        bool readable;
    };
    auto without = [](json document, const char* key) {
        document.erase(key);
        return document.dump();
    };
    const Case cases[] = {
        {"e-mail complete", "email.json", json{{"provenance", goodProvenance}, {"subject", "s"}, {"body", "b"}}.dump(), true},
        {"e-mail without subject", "email.json", json{{"provenance", goodProvenance}, {"body", "b"}}.dump(), false},
        {"e-mail body a number", "email.json", json{{"provenance", goodProvenance}, {"subject", "s"}, {"body", 5}}.dump(), false},
        {"e-mail not JSON", "email.json", "{", false},
        {"e-mail with a null digest", "email.json",
         json{{"provenance", {{"model", "m"}, {"task", "t"}, {"created_at", "c"},
                              {"from_summary", {{"created_at", "s"}, {"edits_sha256", nullptr}}}}},
              {"subject", "s"}, {"body", "b"}}.dump(),
         true},
        {"minutes complete, owner null", "minutes.json", json{{"provenance", goodProvenance}, {"minutes", goodMinutes}}.dump(), true},
        {"minutes without questions", "minutes.json",
         json{{"provenance", goodProvenance}, {"minutes", json::parse(without(goodMinutes, "questions"))}}.dump(), false},
        {"minutes without provenance", "minutes.json", json{{"minutes", goodMinutes}}.dump(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::writeText(dir / c.file, c.contents);
        const bool read = std::string(c.file) == "email.json" ? FollowUpEmail::load(dir.path()).has_value()
                                                               : MeetingMinutes::load(dir.path()).has_value();
        EXPECT_EQ(read, c.readable);
    }
    test::TempDir dir;
    test::writeText(dir / "minutes.json", json{{"provenance", goodProvenance}, {"minutes", goodMinutes}}.dump());
    EXPECT_EQ(MeetingMinutes::load(dir.path())->minutes.actions[0].owner, std::nullopt);
}

TEST(DraftFiles, EditsAreSavedRemovedAndTiedToTheirDraft)
{
    test::TempDir dir;
    DraftEdits edits{provenance.createdAt, "New subject", std::nullopt};
    DraftEdits::save(edits, ShareDraftKind::email, dir.path());
    EXPECT_EQ(DraftEdits::load(ShareDraftKind::email, dir.path()), edits);
    EXPECT_TRUE(edits.matches(provenance));
    EXPECT_FALSE((DraftEdits{"2026-08-01T12:00:01Z", std::nullopt, "x"}.matches(provenance)));

    DraftEdits::save(DraftEdits{provenance.createdAt, std::nullopt, std::nullopt}, ShareDraftKind::email, dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / "email.edits.json"));
    EXPECT_NO_THROW(DraftEdits::save(std::nullopt, ShareDraftKind::email, dir.path()));

    test::writeText(dir / "minutes.edits.json", R"({"edited_from":"x","body":null})");
    auto only = DraftEdits::load(ShareDraftKind::minutes, dir.path());
    ASSERT_TRUE(only);
    EXPECT_TRUE(only->isEmpty());
    test::writeText(dir / "minutes.edits.json", R"({"edited_from":"x","body":3})");
    EXPECT_FALSE(DraftEdits::load(ShareDraftKind::minutes, dir.path()));
}

TEST(DraftFiles, MarkersAreEmptyFilesWhoseErrorsAreIgnored)
{
    test::TempDir dir;
    EXPECT_FALSE(DraftMarkers::hasFailed(ShareDraftKind::minutes, dir.path()));
    DraftMarkers::clear(ShareDraftKind::minutes, dir.path());
    DraftMarkers::markFailed(ShareDraftKind::minutes, dir.path());
    DraftMarkers::markFailed(ShareDraftKind::minutes, dir.path());
    EXPECT_TRUE(DraftMarkers::hasFailed(ShareDraftKind::minutes, dir.path()));
    EXPECT_EQ(test::readText(dir / "minutes.failed"), "");
    EXPECT_FALSE(DraftMarkers::hasFailed(ShareDraftKind::email, dir.path()));
    DraftMarkers::clear(ShareDraftKind::minutes, dir.path());
    EXPECT_FALSE(DraftMarkers::hasFailed(ShareDraftKind::minutes, dir.path()));
    DraftMarkers::markFailed(ShareDraftKind::email, dir / "missing-folder");
}

// A draft that failed because of the Helper keeps why, so that its pane says what Ask says;
// any other failure, and a marker of an earlier version (empty), read as `other`.
TEST(DraftFiles, AFailedMarkerKeepsTheHelpersReason)
{
    using R = DraftMarkers::Reason;
    struct Case {
        const char* what;
        std::exception_ptr error;
        R reason;
    } cases[] = {
        {"not running", std::make_exception_ptr(HelperError::notRunning()), R::helperNotRunning},
        {"not paired", std::make_exception_ptr(HelperError::notPaired()), R::helperNotPaired},
        {"busy", std::make_exception_ptr(HelperError::busy()), R::helperBusy},
        {"timed out", std::make_exception_ptr(HelperError::requestTimedOut()), R::helperTimeout},
        {"the tool failed", std::make_exception_ptr(HelperError::failed("boom")), R::other},
        {"anything else", std::make_exception_ptr(std::runtime_error("bad json")), R::other},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        EXPECT_EQ(DraftMarkers::failure(ShareDraftKind::email, dir.path()), std::nullopt) << c.what;
        DraftMarkers::markFailed(ShareDraftKind::email, dir.path(), DraftMarkers::reasonOf(c.error));
        EXPECT_TRUE(DraftMarkers::hasFailed(ShareDraftKind::email, dir.path())) << c.what;
        EXPECT_EQ(DraftMarkers::failure(ShareDraftKind::email, dir.path()), c.reason) << c.what;
    }
    test::TempDir dir;
    test::writeText(dir / "email.failed", "");
    EXPECT_EQ(DraftMarkers::failure(ShareDraftKind::email, dir.path()), R::other);
}

} // namespace
} // namespace vellumo
