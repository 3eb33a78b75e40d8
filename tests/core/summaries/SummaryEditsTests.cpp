/*
 * Exercises the overlay that keeps a user's changes to a meeting summary apart from the summary
 * itself. A SummaryChange is applied to a SummaryEdits against the summary it refers to; the
 * overlay then holds complete replacement sections, which applyingEdits lays over the summary and
 * SummaryEditMarks compares with it. modify joins reading, changing and saving summary.edits.json,
 * and read tells an absent, usable, malformed or unreadable file apart. An overlay counts just for
 * the summary it was made from, so stale ones are tested too. The last test puts the transcript
 * overlay through the same link checks.
 */
#include "summaries/SummaryEdits.h"

#include "sessions/Transcript.h"
#include "sessions/TranscriptEdits.h"

#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellumo;
using vellumo::test::readText;
using vellumo::test::TempDir;
using vellumo::test::writeText;
using Kind = SummaryEdits::ReadOutcome::Kind;
using S = SummarySection;
using Texts = std::vector<std::string>;
using Positions = std::vector<std::int64_t>;

namespace {

// Highlights 1 and 3 point at T1 and T3, so removing or adding a topic shows whether positions are
// adjusted. One action has an owner and one has none, so a lost or invented owner shows up as
// well.
MeetingSummary summary()
{
    MeetingSummary s;
    s.createdAt = "2025-03-04T10:00:00Z";
    s.summary = "We met.";
    s.topics = Texts{"T0", "T1", "T2", "T3"};
    s.highlights = Positions{1, 3};
    s.decisions = Texts{"D0", "D1"};
    s.questions = Texts{"Q0"};
    s.actions = {{"A0", "Ana"}, {"A1", std::nullopt}};
    s.speakerNames = std::map<std::string, std::string>{{"me", "Ana"}};
    return s;
}

// Builds the overlay a case should end with: the identity plus the sections set by fill. Without
// fill it is an overlay that changes nothing, which is also what an out-of-range or fully restored
// change must leave.
SummaryEdits expected(std::string editedFrom, const std::function<void(SummaryEdits&)>& fill = {})
{
    SummaryEdits e;
    e.editedFrom = std::move(editedFrom);
    if (fill) fill(e);
    return e;
}

// Runs the changes in memory, in order, against one unchanged summary. Later changes see the
// overlay left by earlier ones, so removing row 0 twice empties a list of two. No digest is set
// here, unlike in an overlay saved by modify.
SummaryEdits overlayAfter(const std::vector<SummaryChange>& changes, const MeetingSummary& s = summary())
{
    SummaryEdits e;
    e.editedFrom = s.createdAt;
    for (const auto& c : changes) e.apply(c, s);
    return e;
}

} // namespace

// The overlay stores the whole section even when one row changes: editing decision 1 yields D0 and
// D1', not a patch for a single row. Sections that were not touched stay unset.
TEST(SummaryEdits, EditsReplaceWholeSections)
{
    MeetingSummary s = summary();
    struct Case {
        const char* name;
        std::vector<SummaryChange> changes;
        SummaryEdits expected;
    } cases[] = {
        {"prose", {SummaryChange::prose("")}, expected(s.createdAt, [](SummaryEdits& e) { e.summary = ""; })},
        {"row of a text section", {SummaryChange::row(S::decisions, 1, "D1'")},
         expected(s.createdAt, [](SummaryEdits& e) { e.decisions = Texts{"D0", "D1'"}; })},
        {"row of actions keeps the owner", {SummaryChange::row(S::actions, 0, "A0'")},
         expected(s.createdAt, [](SummaryEdits& e) { e.actions = std::vector<ActionItem>{{"A0'", "Ana"}, {"A1", {}}}; })},
        {"owner out of range changes nothing", {SummaryChange::owner(2, "Bo")}, expected(s.createdAt)},
        {"owner cleared", {SummaryChange::owner(0, std::nullopt)},
         expected(s.createdAt, [](SummaryEdits& e) { e.actions = std::vector<ActionItem>{{"A0", {}}, {"A1", {}}}; })},
        {"removing a topic shifts the highlights", {SummaryChange::remove(S::topics, 1)},
         expected(s.createdAt, [](SummaryEdits& e) {
             e.topics = Texts{"T0", "T2", "T3"};
             // Highlight 1 pointed at the removed T1 and goes; highlight 3 pointed at T3, which
             // has moved up to position 2.
             e.highlights = Positions{2};
         })},
        {"adding a topic keeps the valid highlights", {SummaryChange::add(S::topics, "T4")},
         expected(s.createdAt, [](SummaryEdits& e) {
             e.topics = Texts{"T0", "T1", "T2", "T3", "T4"};
             // T4 goes to the end, so positions 1 and 3 still fit. They are stored although
             // unchanged, because topics without highlights would clear the highlights when the
             // overlay is applied.
             e.highlights = Positions{1, 3};
         })},
        {"deleting every decision leaves an empty list",
         {SummaryChange::remove(S::decisions, 0), SummaryChange::remove(S::decisions, 0)},
         expected(s.createdAt, [](SummaryEdits& e) { e.decisions = Texts{}; })},
        {"adding an action has no owner", {SummaryChange::add(S::actions, "A2")},
         expected(s.createdAt, [](SummaryEdits& e) {
             // The section is taken over from the summary before A2 is appended, so A0 keeps its
             // owner.
             e.actions = std::vector<ActionItem>{{"A0", "Ana"}, {"A1", {}}, {"A2", {}}};
         })},
        {"removing an action", {SummaryChange::remove(S::actions, 0)},
         expected(s.createdAt, [](SummaryEdits& e) { e.actions = std::vector<ActionItem>{{"A1", {}}}; })},
        {"out-of-range removal changes nothing", {SummaryChange::remove(S::questions, 1)}, expected(s.createdAt)},
        {"restoring topics drops the highlights too",
         {SummaryChange::remove(S::topics, 0), SummaryChange::restore(S::topics)}, expected(s.createdAt)},
        {"restoring all keeps edited_from",
         {SummaryChange::prose("x"), SummaryChange::add(S::questions, "Q1"), SummaryChange::restore()},
         expected(s.createdAt)},
    };
    // overlayAfter falls back on a new summary() equal to s, which is why the expected overlays
    // can take their identity from s.
    for (const auto& c : cases) EXPECT_EQ(overlayAfter(c.changes), c.expected) << c.name;
}

TEST(SummaryEdits, LaidOverTheSummary)
{
    MeetingSummary s = summary();
    // Topics, prose and questions change while decisions and actions do not, so the checks below
    // cover both replaced and untouched sections.
    SummaryEdits e = overlayAfter({SummaryChange::remove(S::topics, 1), SummaryChange::prose("Shorter."),
                                   SummaryChange::add(S::questions, "Q1")});
    MeetingSummary shown = s.applyingEdits(e);
    EXPECT_EQ(shown.summary, "Shorter.");
    EXPECT_EQ(shown.topics, (Texts{"T0", "T2", "T3"}));
    EXPECT_EQ(shown.highlights, (Positions{2}));
    EXPECT_EQ(shown.questions, (Texts{"Q0", "Q1"}));
    EXPECT_EQ(shown.decisions, s.decisions);
    EXPECT_EQ(shown.actions, s.actions);
    // The names are dropped even though none of these changes concerns speakers.
    EXPECT_FALSE(shown.speakerNames);

    // An overlay without topics keeps the summary's highlights; a stale one is ignored.
    EXPECT_EQ(s.applyingEdits(overlayAfter({SummaryChange::prose("x")})).highlights, s.highlights);
    e.editedFrom = "2025-01-01T00:00:00Z";
    EXPECT_EQ(s.applyingEdits(e), s);
    // Having no overlay gives the same result as a stale one.
    EXPECT_EQ(s.applyingEdits(std::nullopt), s);
}

TEST(SummaryEdits, ValidHighlightsAreInRangeUniqueAndAtMostFive)
{
    MeetingSummary s = summary();
    s.topics = Texts{"a", "b", "c", "d", "e", "f", "g"};
    // Seven topics allow 0 to 6: -1 and 7 are out of range and the second 6 is a repeat. That
    // leaves 6, 2, 0, 1, 3, and the limit of five cuts 4 and 5.
    s.highlights = Positions{6, -1, 7, 2, 6, 0, 1, 3, 4, 5};
    EXPECT_EQ(s.validHighlights(), (Positions{6, 2, 0, 1, 3}));
    s.topics.reset();
    EXPECT_TRUE(s.validHighlights().empty());
}

TEST(SummaryEditMarks, MarksEditedAndAddedRowsAndChangedOwners)
{
    MeetingSummary s = summary();
    // The first change gives D1, D1 and the second D1, D0, so both texts were in the summary
    // before, just in another order.
    SummaryEdits swapped = overlayAfter({SummaryChange::row(S::decisions, 0, "D1"), SummaryChange::row(S::decisions, 1, "D0")});
    auto marks = SummaryEditMarks::compute(swapped, s);
    // A comparison by position would mark both rows. Reordered texts count as unchanged, while the
    // section is still reported as overridden.
    EXPECT_TRUE(marks.changedRows.empty());
    EXPECT_EQ(marks.overriddenSections, (std::set<SummarySection>{S::decisions}));

    SummaryEdits edited = overlayAfter({SummaryChange::owner(1, "Bo"), SummaryChange::row(S::decisions, 0, "new"),
                                        SummaryChange::add(S::decisions, "added"), SummaryChange::prose("changed")});
    marks = SummaryEditMarks::compute(edited, s);
    EXPECT_TRUE(marks.proseChanged);
    EXPECT_TRUE(marks.isRowChanged(S::actions, 1));
    EXPECT_FALSE(marks.isRowChanged(S::actions, 0));
    // The decisions are now "new", "D1", "added"; row 1 still has the summary's text and gets no
    // mark.
    EXPECT_EQ(marks.changedRows.at(S::decisions), (std::set<std::int64_t>{0, 2}));
    // One for the prose, one for the action whose owner changed and two for the decisions.
    EXPECT_EQ(marks.count(), 4);

    SummaryEdits twoDecisions = overlayAfter({SummaryChange::row(S::decisions, 0, "x"), SummaryChange::row(S::decisions, 1, "y"),
                                              SummaryChange::prose("p")});
    // Rows are counted, not sections: two decisions and the prose make three.
    EXPECT_EQ(SummaryEditMarks::compute(twoDecisions, s).count(), 3);

    // The same prose is no change; a stale overlay has no marks.
    EXPECT_FALSE(SummaryEditMarks::compute(overlayAfter({SummaryChange::prose("We met.")}), s).proseChanged);
    edited.editedFrom = "old";
    EXPECT_EQ(SummaryEditMarks::compute(edited, s), SummaryEditMarks::empty());
}

TEST(SummaryEdits, FileRoundTripAndStaleReplacement)
{
    TempDir dir;
    MeetingSummary s = summary();
    // Goes through the file each time, so the second edit has to pick up what the first one saved.
    auto edit = [&](const MeetingSummary& on, const SummaryChange& change) {
        SummaryEdits::modify(dir.path(), on, [&](SummaryEdits& e) { e.apply(change, on); });
    };
    edit(s, SummaryChange::owner(0, std::nullopt));
    edit(s, SummaryChange::remove(S::topics, 1));
    auto json = nlohmann::json::parse(readText(dir / "summary.edits.json"));
    auto expectedJson = nlohmann::json::parse(R"({"edited_from":"2025-03-04T10:00:00Z",
        "actions":[{"text":"A0"},{"text":"A1"}],"topics":["T0","T2","T3"],"highlights":[2]})");
    // The digest is taken from the summary rather than written out. Parsed values are compared, so
    // key order does not matter; the cleared owner must leave no "owner" key behind.
    expectedJson["edited_from_digest"] = s.identityDigest();
    EXPECT_EQ(json, expectedJson);
    auto outcome = SummaryEdits::read(dir.path());
    ASSERT_EQ(outcome.kind, Kind::file);
    EXPECT_EQ(outcome.edits.highlights, (Positions{2}));

    // A new summary: the next edit starts from nothing.
    MeetingSummary fresh = s;
    fresh.createdAt = "2025-03-05T10:00:00Z";
    edit(fresh, SummaryChange::prose("new"));
    // The owner and topic changes made for the old summary are gone, and both identity and digest
    // are those of the new one.
    EXPECT_EQ(SummaryEdits::read(dir.path()).edits, expected(fresh.createdAt, [&](SummaryEdits& e) {
                  e.summary = "new";
                  e.editedFromDigest = fresh.identityDigest();
              }));

    // Restoring what is left removes the file.
    edit(fresh, SummaryChange::restore());
    EXPECT_EQ(SummaryEdits::read(dir.path()).kind, Kind::absent);

    writeText(dir / "summary.edits.json", R"({"edited_from":"x","summary":null,"other":1})");
    // A null section reads as unset, an unknown key is skipped and a missing digest is accepted.
    EXPECT_EQ(SummaryEdits::read(dir.path()).edits, expected("x"));
    // In turn: no "edited_from", topics that are not a list, a highlight that is not a whole
    // number, an action without text, an owner that is not text, and no JSON at all. One bad
    // section is enough to make the whole overlay malformed.
    for (const char* damaged : {R"({"summary":"s"})", R"({"edited_from":"x","topics":"T"})",
                                R"({"edited_from":"x","highlights":[1.5]})", R"({"edited_from":"x","actions":[{"owner":"a"}]})",
                                R"({"edited_from":"x","actions":[{"text":"t","owner":3}]})", "nope"}) {
        writeText(dir / "summary.edits.json", damaged);
        EXPECT_EQ(SummaryEdits::read(dir.path()).kind, Kind::malformed) << damaged;
    }
}

TEST(SummaryEditsDamage, DamagedOrUnreadableFileIsReportedKeptAndMovedAsideOnStartingOver)
{
    TempDir dir;
    MeetingSummary s = summary();
    auto edit = [&](const SummaryChange& change) {
        SummaryEdits::modify(dir.path(), s, [&](SummaryEdits& e) { e.apply(change, s); });
    };
    edit(SummaryChange::prose("my own words"));
    std::string before = readText(dir / "summary.edits.json");
    {
        vellumo::test::FaultyFileSystem faulty;
        // Limits the fault to reading the overlay, so the refusal comes from the read and not from
        // a failing write.
        faulty.failOperation("readFile", "summary.edits.json");
        FileSystem::Override use(faulty);
        EXPECT_EQ(SummaryEdits::read(dir.path()).kind, Kind::unreadable);
        try {
            // modify has to load the old overlay before changing it. Going on with an empty one
            // would replace the user's words with just the new question.
            edit(SummaryChange::add(S::questions, "Q"));
            FAIL() << "saving over an unreadable overlay must refuse";
        } catch (const SummaryEditsError& error) {
            EXPECT_EQ(error.kind(), SummaryEditsError::Kind::unreadable);
            EXPECT_EQ(error.location(), dir / "summary.edits.json");
        }
    }
    // Checked after the override has ended, once reading works again.
    EXPECT_EQ(readText(dir / "summary.edits.json"), before);

    writeText(dir / "summary.edits.json", "{broken");
    // A malformed overlay is refused like an unreadable one, and its bytes stay as they were.
    EXPECT_THROW(edit(SummaryChange::prose("x")), SummaryEditsError);
    EXPECT_EQ(readText(dir / "summary.edits.json"), "{broken");

    // A fixed clock makes the new file name predictable: the parsed time, without its dashes and
    // colons, becomes the suffix.
    ManualClock clock(*Iso8601::parse("2025-03-04T09:15:27Z"));
    EXPECT_EQ(*SummaryEdits::discardIfMalformed(dir.path(), clock), dir / "summary.edits.json.damaged-20250304T091527Z");
    EXPECT_EQ(readText(dir / "summary.edits.json.damaged-20250304T091527Z"), "{broken");
    // With the damaged file moved away, the next edit finds no overlay and starts a new one.
    edit(SummaryChange::prose("x"));
    EXPECT_EQ(SummaryEdits::read(dir.path()).edits.summary, "x");
}

// Both overlay writers refuse to write through a linked session folder or a linked overlay file,
// as the store refuses to read such a folder: the target outside the archive stays as it was.
TEST(EditOverlayLinks, WritersRefuseALinkedSessionFolderOrOverlay)
{
    // One segment is enough for the text change at index 0.
    Transcript transcript;
    transcript.segments.push_back({"me", 0, 1000, "hello", std::nullopt, std::nullopt});
    // Lets both overlay types run through the same checks. restore is tried as well as edit
    // because restoring the last change removes the file instead of writing it, and that must be
    // refused too.
    struct Writer {
        const char* what;
        const char* fileName;
        std::function<void(const std::filesystem::path&)> edit;
        std::function<void(const std::filesystem::path&)> restore;
    };
    // The transcript lambdas hold transcript by reference; it is declared earlier and so outlives
    // this list.
    const std::vector<Writer> writers = {
        {"summary", "summary.edits.json",
         [](const auto& folder) { SummaryEdits::modify(folder, summary(), [](SummaryEdits& e) { e.apply(SummaryChange::prose("x"), summary()); }); },
         [](const auto& folder) { SummaryEdits::modify(folder, summary(), [](SummaryEdits& e) { e.apply(SummaryChange::restore(), summary()); }); }},
        {"transcript", "transcript.edits.json",
         [&transcript](const auto& folder) {
             TranscriptEdits::modify(folder, transcript, [&](TranscriptEdits& e) { e.apply(TranscriptChange::text(0, "x"), transcript); });
         },
         [&transcript](const auto& folder) {
             TranscriptEdits::modify(folder, transcript, [&](TranscriptEdits& e) { e.apply(TranscriptChange::restore(), transcript); });
         }},
    };
    for (const auto& writer : writers) {
        for (const bool linkedFolder : {true, false}) {
            SCOPED_TRACE(std::string(writer.what) + (linkedFolder ? ", linked folder" : ", linked overlay"));
            TempDir dir;
            // Stands beside the Sessions folder, so a write can end up here just by following one
            // of the links.
            const auto outside = dir / "outside";
            std::filesystem::create_directories(outside);
            const auto archive = dir / "Sessions";
            std::filesystem::create_directories(archive);
            auto folder = archive / "2025.03.04-1000";
            if (linkedFolder) {
                // Here the folder itself is the link, and an overlay created inside it would
                // really land in outside.
                std::filesystem::create_directory_symlink(outside, folder);
            } else {
                // A link to where nothing is yet: an overlay written through it would land outside.
                std::filesystem::create_directories(folder);
                std::filesystem::create_symlink(outside / "target.json", folder / writer.fileName);
            }
            EXPECT_THROW(writer.edit(folder), std::system_error);
            EXPECT_THROW(writer.restore(folder), std::system_error);
            EXPECT_TRUE(std::filesystem::is_empty(outside)) << "written through the link";
            if (!linkedFolder) {
                // Replacing or deleting the link would also leave outside empty, so the link
                // itself is checked as well.
                EXPECT_TRUE(std::filesystem::is_symlink(folder / writer.fileName));
            }
        }
    }
}
