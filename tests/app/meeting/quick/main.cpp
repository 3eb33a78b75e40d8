#include "meeting/qt/MeetingPageViewModel.h"

#include "../MeetingTestDoubles.h"
#include "IconImageProvider.h"
#include "TestSupport.h"

#include "foundation/FileSystem.h"
#include "sessions/Transcript.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QUrl>
#include <QtQuickTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Vellumo_UIPlugin)
Q_IMPORT_QML_PLUGIN(Vellumo_MeetingPlugin)

namespace {

using namespace vellumo;

// An audio output that plays nothing and finishes only when told; what the page asked for is
// kept for the test to read.
class SilentOutput : public MeetingAudioOutput {
public:
    static inline int started = 0;
    bool start(const std::vector<TrackSegment>&, std::function<void()>) override
    {
        ++started;
        return true;
    }
    void pause() override {}
    void stop() override {}
    std::optional<double> elapsed() const override { return std::nullopt; }
};

class IndexRows : public MeetingIndexRemoval {
public:
    void removeRows(const Session& session) override { removed.push_back(session.id); }
    std::vector<std::string> removed;
};

// The archive the pages read: meeting folders made afresh for each test function.
class Fixture : public QObject {
    Q_OBJECT
public:
    Fixture()
    {
        MeetingPageEnvironment environment;
        environment.support = support_.path();
        environment.deletedFolder = support_.path() / "Deleted";
        environment.indexRemoval = index_;
        environment.makeOutput = [] { return std::make_unique<SilentOutput>(); };
        MeetingPageEnvironment::install(std::move(environment));
    }

    // A finished meeting with three lines, a title of the reader's and both tracks.
    Q_INVOKABLE QString meeting(const QString& name, const QString& meetingJson = QString())
    {
        return meetingIn(archive_.path(), name, meetingJson);
    }
    // The same meeting inside the support folder, at a path relative to it ("Sessions/<id>" is
    // where the archive keeps its meetings).
    Q_INVOKABLE QString supportMeeting(const QString& relative)
    {
        return meetingIn(support_.path(), relative, QString());
    }
    QString meetingIn(const std::filesystem::path& root, const QString& name, const QString& meetingJson)
    {
        const auto folder = root / name.toStdString();
        std::filesystem::create_directories(folder);
        Transcript transcript;
        transcript.engine = "whisper";
        transcript.createdAt = "2026-03-01T10:00:00Z";
        transcript.segments = {
            {"me", 0, 4000, "Good morning, everyone. Shall we start with the budget?", 0.9f, std::nullopt},
            {"them", 4000, 9000, "Yes. The third quarter came in under plan, mostly because hiring slipped.", 0.9f, std::nullopt},
            {"me", 9000, 15000, "Then let us move the two open roles into October and keep the travel line as it is.", 0.9f, std::nullopt}};
        test::writeText(folder / "transcript.json", transcript.encode());
        test::writeText(folder / "meta.json", R"({"start_offset_ms":{"mic":0,"system":250}})");
        test::writeText(folder / "meeting.json", meetingJson.isEmpty() ? R"({"title":"Budget review"})" : meetingJson.toStdString());
        test::writeSilentTrack(folder / "mic.opus", 15.0, true, true);
        test::writeSilentTrack(folder / "system.opus", 14.0, false, true);
        return QString::fromStdString(folder.string());
    }
    // A folder whose transcript cannot be read.
    Q_INVOKABLE QString unreadableMeeting(const QString& name)
    {
        const auto folder = archive_.path() / name.toStdString();
        std::filesystem::create_directories(folder);
        test::writeText(folder / "meta.json", "{}");
        test::writeText(folder / "transcript.json", "{ damaged");
        return QString::fromStdString(folder.string());
    }
    Q_INVOKABLE QString readFile(const QString& path) const
    {
        const auto read = vellumo::readFile(path.toStdString());
        return read.error ? QString() : QString::fromStdString(read.contents);
    }
    Q_INVOKABLE bool exists(const QString& path) const { return std::filesystem::exists(path.toStdString()); }
    Q_INVOKABLE int removedRows() const { return static_cast<int>(index_->removed.size()); }
    Q_INVOKABLE int playbacksStarted() const { return SilentOutput::started; }
    Q_INVOKABLE QString screenshotPath(const QString& name) const
    {
        return QStringLiteral(VELLUMO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
    }

private:
    test::TempDir archive_;
    test::TempDir support_;
    std::shared_ptr<IndexRows> index_ = std::make_shared<IndexRows>();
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
    }

private:
    std::unique_ptr<Fixture> fixture_;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(vellumo_meeting_page, Setup)

#include "main.moc"
