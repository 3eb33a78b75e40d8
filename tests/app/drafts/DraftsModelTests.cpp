/*
 * Tests the model behind the e-mail and minutes panes against real files in a temporary meeting
 * folder. Tests write a summary, drafts, markers or edits, call load() with the kinds being
 * written, and read the pane state back. Since the model takes in outside changes on load(), a
 * test that changes a draft, marker or summary on disk loads again before looking. Requests for a
 * draft, copied text and analytics events are caught by the fixture, so no engine, desktop or
 * network is needed.
 */
#include "drafts/DraftsModel.h"

#include "../../core/drafts/DraftTestFolder.h"
#include "RecordingAnalyticsSink.h"

#include "analytics/Analytics.h"
#include "drafts/DraftMarkers.h"
#include "drafts/ShareDraftCopy.h"
#include "helper/HelperCopy.h"
#include "language/HelperError.h"

#include <gtest/gtest.h>

#include <utility>

namespace vellumo {
namespace {

using K = ShareDraftKind;
using Case = DraftPaneState::Case;

// Drafts made below claim to come from a summary with this stamp. It has to match the test
// folder's default summary, or they would all show as stale.
constexpr const char* summaryStamp = "2026-08-01T11:00:00Z";

// The creation time also identifies a draft: edits record it as the draft they were made from, so
// two drafts with different times count as different versions.
DraftProvenance madeAt(const std::string& createdAt, SummaryFingerprint from = {summaryStamp, std::nullopt})
{
    return DraftProvenance{"gemma", "email-v1", createdAt, std::move(from)};
}

FollowUpEmail email(const std::string& createdAt = "2026-08-01T11:05:00Z", std::string body = "Hi all,\n- Ship Friday")
{
    return FollowUpEmail{madeAt(createdAt), "Budget follow-up", std::move(body)};
}

MeetingMinutes minutes(const std::string& createdAt = "2026-08-01T11:06:00Z")
{
    MinutesReply reply;
    reply.headline = "Budget review";
    reply.summary = "We agreed the budget.";
    reply.decisions = {"Ship Friday"};
    return MeetingMinutes{madeAt(createdAt), reply};
}

// The members are built before the constructor body runs, so the services can refer to them. The
// model is declared last and is therefore destroyed first, while the things its callbacks write to
// still exist.
class DraftsModelTest : public ::testing::Test {
protected:
    DraftsModelTest()
    {
        // Analytics is shared by the whole process, so the sink is installed for one test and
        // reset in the destructor.
        Analytics::install({sink});
        DraftsServices services;
        services.speakers = archive.speakers;
        // Only records the request. A test plays the writer itself by writing a draft or a marker
        // and loading again.
        services.writeOnDemand = [this](K kind, const std::filesystem::path& folder) { asked.emplace_back(kind, folder); };
        // Refuses text that is blank throughout and leaves the clipboard untouched, so a test can
        // tell a refused copy from a successful one.
        services.copy = [this](const std::string& text, const std::string&) {
            if (text.find_first_not_of(" \n\t") == std::string::npos) return false;
            clipboard = text;
            return true;
        };
        model = std::make_unique<DraftsModel>(std::move(services));
    }
    ~DraftsModelTest() override { Analytics::reset(); }

    std::vector<std::string> events()
    {
        // Flushing first lets events still on their way reach the sink before they are read.
        Analytics::flush();
        std::vector<std::string> out;
        for (const auto& record : sink->records()) {
            std::string line = record.name;
            // Gives lines such as "draft.edited kind=email", with the properties in the order the
            // record holds them.
            for (const auto& [key, value] : record.properties) line += " " + key + "=" + value.tokenValue().rawValue;
            out.push_back(line);
        }
        return out;
    }
    std::filesystem::path folder() const { return archive.folder; }
    // For panes that should be ready. In another state the test fails here, but an empty display
    // is returned so the caller can carry on without reading a missing value.
    DraftDisplay display(K kind)
    {
        const auto state = model->paneState(kind);
        EXPECT_EQ(state.state, Case::ready);
        return state.display.value_or(DraftDisplay{});
    }

    test::DraftTestFolder archive;
    std::shared_ptr<test::RecordingAnalyticsSink> sink = std::make_shared<test::RecordingAnalyticsSink>();
    std::vector<std::pair<K, std::filesystem::path>> asked;
    std::string clipboard;
    std::unique_ptr<DraftsModel> model;
};

// What each pane shows for the files in the folder and the kinds being written.
TEST_F(DraftsModelTest, PaneStatesFollowTheFolderAndTheActivity)
{
    struct Row {
        const char* what;
        bool summary;
        bool draft;
        bool marker;
        bool writing;
        Case expected;
    } rows[] = {
        {"a draft without a readable summary", false, true, false, false, Case::noSummary},
        {"nothing but a summary", true, false, false, false, Case::notMade},
        {"a failed marker alone", true, false, true, false, Case::failed},
        {"a draft wins over a failed marker", true, true, true, false, Case::ready},
        {"being written while an older draft exists", true, true, false, true, Case::writing},
        {"being written without a summary", false, false, false, true, Case::writing},
    };
    // Together the rows fix which state wins: writing beats both a ready draft and a missing
    // summary, a missing summary beats a draft, and a draft beats a failed marker.
    for (const auto& row : rows) {
        for (K kind : allShareDraftKinds) {
            // A new folder for each row and kind keeps files of one case out of the next. The
            // model is the same throughout, so load() must also drop what it knew of the previous
            // folder.
            test::DraftTestFolder fresh;
            if (row.summary) fresh.writeSummary();
            if (row.draft) kind == K::email ? email().write(fresh.folder) : minutes().write(fresh.folder);
            if (row.marker) DraftMarkers::markFailed(kind, fresh.folder);
            model->load(fresh.folder, row.writing ? std::set<K>{kind} : std::set<K>{});
            EXPECT_EQ(model->paneState(kind).state, row.expected) << row.what << " / " << rawText(kind);
            // The other kind has no files of its own here.
            const K other = kind == K::email ? K::minutes : K::email;
            // Drafts, markers and activity count for their own kind alone; the summary is the one
            // thing both kinds share.
            EXPECT_EQ(model->paneState(other).state, row.summary ? Case::notMade : Case::noSummary) << row.what;
        }
    }
}

TEST_F(DraftsModelTest, AReadyDraftShowsTheMachineTextUntilTheReaderEdits)
{
    archive.writeSummary();
    email().write(folder());
    minutes().write(folder());
    model->load(folder(), {});

    // With no edits on disk, the display is the draft itself and its three flags are false.
    EXPECT_EQ(display(K::email), (DraftDisplay{"Budget follow-up", "Hi all,\n- Ship Friday", false, false, false}));
    const DraftDisplay shown = display(K::minutes);
    // Minutes have no subject field; their headline is part of the text, in bold, with the
    // decisions as bullets.
    EXPECT_FALSE(shown.subject.has_value());
    EXPECT_EQ(shown.text, model->machineText(K::minutes));
    EXPECT_NE(shown.text.find("**Budget review**"), std::string::npos);
    EXPECT_NE(shown.text.find("- Ship Friday"), std::string::npos);
}

// The reader's version is stored only where it differs from the draft, and comes back on load.
TEST_F(DraftsModelTest, SavedEditsKeepOnlyWhatDiffersAndAreReappliedOnLoad)
{
    archive.writeSummary();
    email().write(folder());
    minutes().write(folder());
    model->load(folder(), {});

    // The subject equals the draft's, so it is stored as nullopt and just the new body is kept,
    // along with the creation time of the draft it belongs to.
    model->saveEdit(K::email, std::string("Budget follow-up"), "Hi team,\n- Ship Friday");
    auto stored = DraftEdits::load(K::email, folder());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (DraftEdits{"2026-08-01T11:05:00Z", std::nullopt, std::string("Hi team,\n- Ship Friday")}));

    model->saveEdit(K::minutes, std::string("ignored"), "Our minutes");
    stored = DraftEdits::load(K::minutes, folder());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->subject) << "the minutes have no subject";

    // A second model has nothing in memory, so what it shows must come from the edits files. Its
    // other services stay unset because this part neither writes nor copies.
    DraftsServices services;
    services.speakers = archive.speakers;
    DraftsModel reopened(services);
    reopened.load(folder(), {});
    EXPECT_EQ(reopened.paneState(K::email).display->text, "Hi team,\n- Ship Friday");
    EXPECT_TRUE(reopened.paneState(K::email).display->isEdited);
    EXPECT_EQ(reopened.paneState(K::minutes).display->text, "Our minutes");

    // Typing back what the model wrote removes the edits file.
    model->saveEdit(K::email, std::string("Budget follow-up"), "Hi all,\n- Ship Friday");
    EXPECT_FALSE(std::filesystem::exists(folder() / "email.edits.json"));
    EXPECT_FALSE(display(K::email).isEdited);

    // A changed subject is enough to count as an edit. Restoring then deletes the file and shows
    // the draft's own subject, with no load() in between.
    model->saveEdit(K::email, std::string("New subject"), "Hi all,\n- Ship Friday");
    EXPECT_EQ(display(K::email).subject, "New subject");
    model->restoreOriginal(K::email);
    EXPECT_FALSE(std::filesystem::exists(folder() / "email.edits.json"));
    EXPECT_EQ(display(K::email).subject, "Budget follow-up");
}

// A rewrite asks the program for a draft; the reader's edits of the old draft are kept aside
// until carried over or dropped.
TEST_F(DraftsModelTest, ARewriteLeavesEarlierEditsOrphanedUntilCarriedOver)
{
    model->write(K::email);
    EXPECT_TRUE(asked.empty()) << "nothing is asked for before a folder is loaded";

    archive.writeSummary();
    email().write(folder());
    model->load(folder(), {});
    // A nullopt subject means that no subject edit is given.
    model->saveEdit(K::email, std::nullopt, "My own words");

    model->write(K::email);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(K::email, folder()));
    // The pane shows writing as soon as the request is made, before any activity report or load().
    EXPECT_EQ(model->paneState(K::email).state, Case::writing);

    // The writer finishes with a new draft; the page reloads without the kind in progress.
    email("2026-08-01T12:00:00Z", "Rewritten body").write(folder());
    model->load(folder(), {});
    // The stored edits name the 11:05 draft while the folder now holds the 12:00 one, so they are
    // kept but not applied.
    DraftDisplay shown = display(K::email);
    EXPECT_EQ(shown.text, "Rewritten body");
    EXPECT_TRUE(shown.hasOrphanedEdits);
    EXPECT_FALSE(shown.isEdited);

    // Saving now would replace the reader's earlier words, so the model leaves the file alone
    // until the orphaned edits are dealt with.
    model->saveEdit(K::email, std::nullopt, "Typed over orphaned edits");
    EXPECT_EQ(DraftEdits::load(K::email, folder())->body, "My own words") << "orphaned edits are not overwritten";

    model->restoreOrphanedEdits(K::email);
    shown = display(K::email);
    EXPECT_EQ(shown.text, "My own words");
    EXPECT_TRUE(shown.isEdited);
    EXPECT_FALSE(shown.hasOrphanedEdits);
    // Carrying edits over stamps them with the new draft's time, which makes them apply again on
    // later loads.
    EXPECT_EQ(DraftEdits::load(K::email, folder())->editedFrom, "2026-08-01T12:00:00Z");
}

TEST_F(DraftsModelTest, AFailedWritingShowsTheFailureAndANewDraftClearsIt)
{
    archive.writeSummary();
    model->load(folder(), {});
    model->write(K::minutes);
    EXPECT_EQ(model->paneState(K::minutes).state, Case::writing);

    // The writer reports failure through this marker file, and load() without the kind in progress
    // brings it to the pane. No reason is given, so it reads back as other.
    DraftMarkers::markFailed(K::minutes, folder());
    model->load(folder(), {});
    EXPECT_EQ(model->paneState(K::minutes).state, Case::failed);
    EXPECT_EQ(model->paneState(K::minutes).failure, DraftMarkers::Reason::other);
    // With the Helper gone the pane says so, in the words Ask uses.
    DraftMarkers::markFailed(K::minutes, folder(), DraftMarkers::Reason::helperNotRunning);
    model->load(folder(), {});
    EXPECT_EQ(model->paneState(K::minutes).failure, DraftMarkers::Reason::helperNotRunning);
    EXPECT_EQ(ui::ShareDraftCopy::failedMessage(model->paneState(K::minutes).failure),
              ui::HelperCopy::errorMessage(HelperError::notRunning()));
    EXPECT_NE(ui::ShareDraftCopy::failedMessage(DraftMarkers::Reason::other),
              ui::ShareDraftCopy::failedMessage(DraftMarkers::Reason::helperNotRunning));

    // Asking again leaves the failed state. The new draft is already on disk at the next load, yet
    // the pane stays on writing until the activity no longer lists the kind.
    model->write(K::minutes);
    minutes().write(folder());
    model->load(folder(), {K::minutes});
    EXPECT_EQ(model->paneState(K::minutes).state, Case::writing) << "still listed by the activity";
    model->load(folder(), {});
    EXPECT_EQ(model->paneState(K::minutes).state, Case::ready);
}

// A draft written from another version of the summary is stale; its text does not change.
TEST_F(DraftsModelTest, ANewerSummarySupersedesTheDraft)
{
    archive.writeSummary();
    email().write(folder());
    model->load(folder(), {});
    EXPECT_FALSE(display(K::email).isStale);

    auto newer = test::DraftTestFolder::summaryDocument();
    // The draft keeps the old stamp as its source, so a summary with a new creation time no longer
    // matches it.
    newer["created_at"] = "2026-08-02T09:00:00Z";
    archive.writeSummary(newer);
    model->load(folder(), {});
    EXPECT_TRUE(display(K::email).isStale);
    EXPECT_EQ(display(K::email).text, "Hi all,\n- Ship Friday");

    // Written from the same summary, but over summary edits the summary no longer has.
    archive.writeSummary();
    FollowUpEmail fromEdited = email();
    // The stamps agree again here, but the draft names a hash of summary edits and the summary has
    // none. Both parts of the fingerprint must match for a draft to be current.
    fromEdited.provenance.fromSummary.editsSha256 = std::string(64, 'a');
    fromEdited.write(folder());
    model->load(folder(), {});
    EXPECT_TRUE(display(K::email).isStale);
}

// Five saves give three events: e-mail and minutes once each in the first folder, and e-mail once
// in the second.
TEST_F(DraftsModelTest, TheFirstSavePerKindAndFolderIsCounted)
{
    archive.writeSummary();
    email().write(folder());
    minutes().write(folder());
    model->load(folder(), {});
    model->saveEdit(K::email, std::nullopt, "Hi all,\n- Ship Friday"); // the machine text: still counts
    model->saveEdit(K::email, std::nullopt, "one");
    model->saveEdit(K::minutes, std::nullopt, "two");
    // Loading the same folder again must not start the count afresh, so "three" adds no event.
    model->load(folder(), {});
    model->saveEdit(K::email, std::nullopt, "three");

    test::DraftTestFolder other;
    other.writeSummary();
    email().write(other.folder);
    model->load(other.folder, {});
    model->saveEdit(K::email, std::nullopt, "four");
    EXPECT_EQ(events(), (std::vector<std::string>{"draft.edited kind=email", "draft.edited kind=minutes",
                                                  "draft.edited kind=email"}));
}

TEST_F(DraftsModelTest, CopyingTheEmailPutsTheSubjectLineAboveTheBody)
{
    archive.writeSummary();
    // Even with an empty body the subject line makes the text worth copying, so the copy succeeds
    // and ends in the blank line.
    email("2026-08-01T11:05:00Z", "").write(folder());
    model->load(folder(), {});
    ASSERT_TRUE(model->copy());
    EXPECT_EQ(clipboard, "Subject: Budget follow-up\n\n");

    model->saveEdit(K::email, std::string("Edited"), "Body");
    ASSERT_TRUE(model->copy());
    EXPECT_EQ(clipboard, "Subject: Edited\n\nBody");

    clipboard.clear();
    // While a draft is being written there is nothing ready to copy: copy() returns false and the
    // earlier two copies stay the only ones counted.
    model->write(K::email);
    EXPECT_FALSE(model->copy());
    EXPECT_TRUE(clipboard.empty());
    const auto recorded = events();
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "draft.copied destination=plain kind=email"), 2);
}

// A save typed on one meeting that fires after the page moved on lands on that meeting's
// draft and nowhere else, and is dropped once that draft has been replaced.
TEST_F(DraftsModelTest, ALateSaveReachesOnlyTheDraftItWasTypedAgainst)
{
    archive.writeSummary();
    email().write(folder());
    model->load(folder(), {});
    // prepareSave() ties the text to the folder and draft now loaded and writes nothing yet;
    // store() can run later, whatever the model has loaded by then.
    const auto late = model->prepareSave(K::email, std::string("Budget follow-up"), "Typed on the first meeting");
    ASSERT_TRUE(late);

    test::DraftTestFolder second;
    second.writeSummary();
    // This draft has the same creation time as the first one, so the time alone cannot tell them
    // apart: the save must go by its folder.
    email().write(second.folder);
    model->load(second.folder, {});
    model->store(*late);

    EXPECT_EQ(DraftEdits::load(K::email, folder())->body, "Typed on the first meeting");
    EXPECT_FALSE(std::filesystem::exists(second.folder / "email.edits.json"));
    EXPECT_FALSE(display(K::email).isEdited);

    // Back on the first meeting, a save typed before a rewrite arrives after it.
    model->load(folder(), {});
    // Prepared against the 11:05 draft. Once the 13:00 draft is in place, store() finds another
    // version and drops the save, so the file keeps the words stored earlier.
    const auto beforeRewrite = model->prepareSave(K::email, std::string("Budget follow-up"), "Old draft words");
    ASSERT_TRUE(beforeRewrite);
    email("2026-08-01T13:00:00Z", "New draft").write(folder());
    model->load(folder(), {});
    model->store(*beforeRewrite);
    EXPECT_EQ(DraftEdits::load(K::email, folder())->body, "Typed on the first meeting");
    // Those earlier words belong to the replaced draft too, so the pane shows the new text without
    // them.
    EXPECT_EQ(display(K::email).text, "New draft");
}

} // namespace
} // namespace vellumo
