#include "drafts/qt/DraftsEnvironment.h"

#include "../../../core/drafts/DraftTestFolder.h"
#include "IconImageProvider.h"
#include "TestSupport.h"

#include "drafts/DraftEdits.h"
#include "drafts/DraftMarkers.h"
#include "drafts/FollowUpEmail.h"
#include "drafts/MeetingMinutes.h"
#include "foundation/FileSystem.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QStringList>
#include <QtQuickTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_DraftsPlugin)

namespace {

using namespace vellumo;

// Meeting folders with drafts made to order, the program's side of the drafts (activity, the
// asks for a draft, the mail links opened) and the clipboard as the panes left it.
class Fixture : public QObject {
    Q_OBJECT
public:
    Fixture()
    {
        environment.speakers = archive_.speakers;
        environment.writeOnDemand = [this](ShareDraftKind kind, const std::filesystem::path& folder) {
            asked_.append(QString::fromStdString(std::string(rawText(kind)) + " " + folder.filename().string()));
        };
        environment.openMailLink = [this](const std::string& url) {
            mailLinks_.append(QString::fromStdString(url));
            return true;
        };
    }

    // A meeting folder; `parts` names what it holds: "summary", "email", "minutes",
    // "emailFailed", "minutesFailed", "staleEmail", "orphanEmail", "longEmail".
    Q_INVOKABLE QString meeting(const QString& name, const QStringList& parts)
    {
        const auto folder = archive_.dir / name.toStdString();
        std::filesystem::create_directories(folder);
        if (parts.contains(QStringLiteral("summary")))
            test::writeText(folder / "summary.json", test::DraftTestFolder::summaryDocument().dump());
        const SummaryFingerprint current{"2026-08-01T11:00:00Z", std::nullopt};
        const SummaryFingerprint older{"2026-07-01T11:00:00Z", std::nullopt};
        const bool stale = parts.contains(QStringLiteral("staleEmail"));
        if (parts.contains(QStringLiteral("email")) || stale || parts.contains(QStringLiteral("longEmail"))) {
            std::string body = "Hi all,\n\nThanks for joining. We agreed:\n- Ship on Friday\n- Keep 1 + 1 budget lines\n\nBest,\nAnn";
            if (parts.contains(QStringLiteral("longEmail"))) body += "\n" + std::string(2500, 'x');
            FollowUpEmail{{"gemma", "email-v1", "2026-08-01T11:05:00Z", stale ? older : current}, "Budget review follow-up", body}
                .write(folder);
        }
        if (parts.contains(QStringLiteral("orphanEmail")))
            DraftEdits::save(DraftEdits{"2026-07-30T09:00:00Z", std::nullopt, std::string("Earlier words")}, ShareDraftKind::email,
                             folder);
        if (parts.contains(QStringLiteral("minutes"))) {
            MinutesReply reply;
            reply.headline = "Budget review";
            reply.summary = "The third quarter came in under plan; two roles move to October.";
            reply.decisions = {"Move the two open roles into October", "Keep the travel line"};
            reply.actions = {{"Send the revised plan", std::string("Ann")}};
            reply.questions = {"Who signs off the travel line?"};
            MeetingMinutes{{"gemma", "minutes-v1", "2026-08-01T11:06:00Z", current}, reply}.write(folder);
        }
        if (parts.contains(QStringLiteral("emailFailed"))) DraftMarkers::markFailed(ShareDraftKind::email, folder);
        if (parts.contains(QStringLiteral("minutesFailed"))) DraftMarkers::markFailed(ShareDraftKind::minutes, folder);
        return QString::fromStdString(folder.string());
    }
    Q_INVOKABLE void writeEmail(const QString& path, const QString& createdAt, const QString& body)
    {
        FollowUpEmail{{"gemma", "email-v1", createdAt.toStdString(), {"2026-08-01T11:00:00Z", std::nullopt}},
                      "Budget review follow-up", body.toStdString()}
            .write(path.toStdString());
    }
    // The program's draft activity: `kinds` are being written for the meeting `id`.
    Q_INVOKABLE void activity(const QString& id, const QStringList& kinds, int generation)
    {
        DraftsEnvironment::Table table;
        for (const QString& kind : kinds)
            if (auto k = shareDraftKindFromText(kind.toStdString())) table[id.toStdString()].insert(*k);
        environment.applyActivity(table, generation);
    }
    Q_INVOKABLE QString readFile(const QString& path) const
    {
        const auto read = vellumo::readFile(path.toStdString());
        return read.error ? QString() : QString::fromStdString(read.contents);
    }
    Q_INVOKABLE bool exists(const QString& path) const { return std::filesystem::exists(path.toStdString()); }
    Q_INVOKABLE QStringList asked() const { return asked_; }
    Q_INVOKABLE QStringList mailLinks() const { return mailLinks_; }
    Q_INVOKABLE void clearClipboard() const { QGuiApplication::clipboard()->setMimeData(new QMimeData); }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->mimeData()->text(); }
    Q_INVOKABLE QString clipboardHtml() const
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data->hasHtml() ? data->html() : QString();
    }
    Q_INVOKABLE QString screenshotPath(const QString& name) const
    {
        return QStringLiteral(VELLUMO_SCREENSHOT_DIR "/drafts-") + name + QStringLiteral(".png");
    }

    DraftsEnvironment environment{nullptr};

private:
    test::DraftTestFolder archive_;
    QStringList asked_;
    QStringList mailLinks_;
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        fixture_ = std::make_unique<Fixture>();
        qmlRegisterSingletonInstance("VellumoTest", 1, 0, "Archive", fixture_.get());
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        vellumo::ui::IconImageProvider::install(*engine);
        DraftsEnvironment::install(*engine, fixture_->environment);
    }

private:
    std::unique_ptr<Fixture> fixture_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(vellumo_draft_panes, Setup)

#include "main.moc"
