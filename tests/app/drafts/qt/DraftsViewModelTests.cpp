#include "drafts/qt/DraftsViewModel.h"

#include "drafts/DraftEdits.h"
#include "drafts/FollowUpEmail.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vellumo {
namespace {

// Two meetings, each with a summary and a follow-up e-mail, in a folder of their own.
class DraftsViewModelTest : public ::testing::Test {
protected:
    DraftsViewModelTest()
    {
        static int argc = 1;
        static char name[] = "app_tray_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        std::string pattern = (std::filesystem::temp_directory_path() / "drafts-view-XXXXXX").string();
        root = mkdtemp(pattern.data());
        first = meeting("2026.08.01-0930");
        second = meeting("2026.08.02-1000");
    }
    ~DraftsViewModelTest() override { std::filesystem::remove_all(root); }

    std::filesystem::path meeting(const std::string& id)
    {
        const auto folder = root / id;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "summary.json")
            << R"({"model":"gemma","task":"summary-v3","base_model":"gemma","source":"original","source_segments":1,)"
               R"("created_at":"2026-08-01T11:00:00Z","title":"Budget","summary":"Agreed.","topics":[],"questions":[],)"
               R"("decisions":[],"actions":[]})";
        FollowUpEmail{{"gemma", "email-v1", "2026-08-01T11:05:00Z", {"2026-08-01T11:00:00Z", std::nullopt}}, "Budget", "Hi all"}
            .write(folder);
        return folder;
    }
    static QString q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }
    static std::optional<std::string> editedBody(const std::filesystem::path& folder)
    {
        const auto edits = DraftEdits::load(ShareDraftKind::email, folder);
        return edits ? edits->body : std::nullopt;
    }

    std::filesystem::path root;
    std::filesystem::path first;
    std::filesystem::path second;
};

TEST_F(DraftsViewModelTest, ABurstOfTypingIsSavedOnceAfterThePause)
{
    DraftsViewModel view;
    view.componentComplete();
    view.setFolder(q(first));
    for (const char* body : {"Hi all!", "Hi all!!", "Hi all!!!"}) {
        view.edited(QStringLiteral("email"), QStringLiteral("Budget"), QString::fromUtf8(body));
        QTest::qWait(100);
    }
    EXPECT_FALSE(editedBody(first)) << "nothing is stored while the reader types";
    EXPECT_TRUE(view.hasPendingSave(QStringLiteral("email")));
    QTest::qWait(500);
    EXPECT_EQ(editedBody(first), "Hi all!!!");
    EXPECT_FALSE(view.hasPendingSave(QStringLiteral("email")));
    EXPECT_TRUE(view.emailEdited());

    // Typing back what the draft says drops a waiting save.
    view.edited(QStringLiteral("email"), QStringLiteral("Budget"), QStringLiteral("changed again"));
    view.edited(QStringLiteral("email"), QStringLiteral("Budget"), QStringLiteral("Hi all!!!"));
    EXPECT_FALSE(view.hasPendingSave(QStringLiteral("email")));
}

TEST_F(DraftsViewModelTest, ASaveWaitingWhenThePageMovesOnReachesItsOwnMeeting)
{
    DraftsViewModel view;
    view.componentComplete();
    view.setFolder(q(first));
    view.edited(QStringLiteral("email"), QStringLiteral("Budget"), QStringLiteral("Typed on the first"));
    view.setFolder(q(second));
    QTest::qWait(600);
    EXPECT_EQ(editedBody(first), "Typed on the first");
    EXPECT_FALSE(editedBody(second));
    EXPECT_FALSE(view.emailEdited());
    EXPECT_EQ(view.emailText(), QStringLiteral("Hi all"));
}

TEST_F(DraftsViewModelTest, ASaveWaitingWhenThePaneGoesIsKept)
{
    {
        DraftsViewModel view;
        view.componentComplete();
        view.setFolder(q(first));
        view.edited(QStringLiteral("email"), QStringLiteral("New subject"), QStringLiteral("Hi all"));
    }
    const auto edits = DraftEdits::load(ShareDraftKind::email, first);
    ASSERT_TRUE(edits);
    EXPECT_EQ(edits->subject, "New subject");
    EXPECT_FALSE(edits->body);
}

} // namespace
} // namespace vellumo
