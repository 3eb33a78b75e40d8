/*
 * Tests the view model behind the introduction, first through its C++ interface and in the last
 * test through the QML page drawn in a real window. The fixture feeds it from plain fields, and
 * its action lambdas append a line to calls, so a test sets a state, triggers something and
 * compares the lines. Download rows and drawn items are looked at after refresh(), while
 * helperBridge(), toolRows() and permissionAction() are used right after a field changes. The
 * model underneath takes its connected tools from the same link field, so both see one Helper
 * state.
 */
#include "onboarding/qt/IntroductionViewModel.h"

#include "common/qt/QmlSingleton.h"
#include "settings/SettingsStore.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "IconImageProvider.h"
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// The QML module is linked in statically. Without this reference its plugin would not be
// registered, and the import of Vellumo.Onboarding in the last test would fail.
Q_IMPORT_QML_PLUGIN(Vellumo_OnboardingPlugin)

namespace vellumo {
namespace {

using namespace std::chrono_literals;
using Provider = HelperStatusReport::Provider;

// The view model over a model and scripted sources: what the rows, the permission rows and
// the tool list show, and which call each button makes.
class IntroductionViewModelTest : public ::testing::Test {
protected:
    IntroductionViewModelTest()
    {
        IntroductionModel::Services services;
        services.defaults = &defaults;
        services.clock = &clock;
        services.connectedProviders = [this]() -> std::optional<std::vector<Provider>> {
            // No value means that the tools are not known, which differs from an empty list: a
            // connected Helper that reports none.
            if (link.kind != HelperConnection::Kind::connected) return std::nullopt;
            return link.providers;
        };
        model = std::make_unique<IntroductionModel>(std::move(services));
        IntroductionSources sources;
        sources.downloadRows = [this] { return rows; };
        // The actions do no work and only leave a line, so calls holds both which action ran and
        // in what order.
        sources.download = [this](const std::string& id) { calls.push_back("download " + id); };
        sources.pause = [this](const std::string& id) { calls.push_back("pause " + id); };
        sources.microphone = [this] { return microphone; };
        sources.systemAudio = [this] { return systemAudio; };
        sources.requestMicrophone = [this] { calls.push_back("request microphone"); };
        sources.requestSystemAudio = [this] { calls.push_back("request systemAudio"); };
        sources.openPermissionSettings = [this](PermissionKind kind) {
            calls.push_back(kind == PermissionKind::microphone ? "settings microphone" : "settings systemAudio");
        };
        sources.helperConnection = [this] { return link; };
        sources.helperActions.copy = [this](const std::string& text) { calls.push_back("copy " + text); };
        sources.helperActions.openURL = [this](const std::string& url) { calls.push_back("open " + url); };
        sources.helperActions.pair = [this] { calls.push_back("pair"); };
        sources.helperActions.openHelper = [this] { calls.push_back("open helper"); };
        sources.helperActions.downloadPage = "https://helper.example/download";
        // Built last, because it takes the finished model by reference and the filled sources by
        // move.
        view = std::make_unique<IntroductionViewModel>(*model, std::move(sources), &clock);
    }

    // A row with a fixed size of 480 MB, from which the pace and pause figures in the tests
    // follow. Rate, time left and paused share stay unset for the test to fill in.
    static IntroductionDownloadRow speech(IntroductionDownloadRow::Kind kind, double fraction = 0)
    {
        IntroductionDownloadRow row;
        row.id = "speech";
        row.title = "Speech";
        row.icon = "audioLines";
        row.kind = kind;
        row.fraction = fraction;
        row.size = "480 MB";
        row.estimatedBytes = 480'000'000;
        return row;
    }
    ModelDownloadItem item(int index)
    {
        // The cast is unchecked and relies on downloads() really being this row list. at() throws
        // for a row that is not there, and the item is returned as a copy, so a later refresh does
        // not change it.
        return static_cast<RowListModel<ModelDownloadItem>*>(view->downloads())->rows().at(static_cast<std::size_t>(index));
    }

    QTemporaryDir dir;
    // Declared after dir, whose path it needs, and so destroyed before the directory is removed.
    SettingsStore defaults{std::filesystem::path(dir.path().toStdString()) / "settings.json"};
    ManualClock clock;
    std::vector<IntroductionDownloadRow> rows;
    PermissionGrant microphone = PermissionGrant::notAsked;
    PermissionGrant systemAudio = PermissionGrant::notAsked;
    HelperConnection link;
    std::vector<std::string> calls;
    std::unique_ptr<IntroductionModel> model;
    // Declared after model, which it refers to, so it is destroyed first. The fields the lambdas
    // read are declared above both and outlive them.
    std::unique_ptr<IntroductionViewModel> view;
};

TEST_F(IntroductionViewModelTest, ARunningDownloadUpdatesItsRowInPlaceWithItsPaceAndPause)
{
    // Watches the list through the whole test and ends the process if its signals and contents
    // break the rules of an item model.
    QAbstractItemModelTester tester(view->downloads(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(view->downloads(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(view->downloads(), &QAbstractItemModel::dataChanged);

    // The first refresh inserts the row. The later ones keep the id "speech", so they have to
    // update that row and not replace it.
    rows = {speech(IntroductionDownloadRow::Kind::checking)};
    view->refresh();
    ASSERT_EQ(view->downloads()->rowCount(), 1);
    EXPECT_FALSE(item(0).canPause);

    rows = {speech(IntroductionDownloadRow::Kind::downloading, 0.10)};
    view->refresh();
    EXPECT_TRUE(item(0).canPause);
    EXPECT_EQ(item(0).paceText, "") << "no rate known yet";
    auto running = speech(IntroductionDownloadRow::Kind::downloading, 0.20);
    // The figures agree with each other: at 0.20 of 480 MB, 384 MB are left, which at 24 MB/s
    // takes 16 seconds.
    running.bytesPerSecond = 24'000'000;
    running.secondsLeft = 16;
    rows = {running};
    view->refresh();
    EXPECT_EQ(item(0).paceText.toStdString(), "24 MB/s · 16 seconds left");
    EXPECT_EQ(item(0).fileState.value(QStringLiteral("kind")).toString(), QStringLiteral("downloading"));

    // Paused is not a kind of its own: the row is notDownloaded with the share already fetched in
    // paused. Here 0.25 of 480 MB gives the 120 MB looked for below.
    auto paused = speech(IntroductionDownloadRow::Kind::notDownloaded);
    paused.paused = 0.25;
    rows = {paused};
    view->refresh();
    EXPECT_TRUE(item(0).isPaused);
    EXPECT_FALSE(item(0).canPause);
    EXPECT_NE(item(0).pausedText.indexOf(QStringLiteral("120 MB")), -1) << item(0).pausedText.toStdString();

    EXPECT_EQ(resets.count(), 0) << "rows change in place, never by a reset";
    // Three refreshes follow the one that inserted the row: at 0.10, at 0.20 and paused. A lower
    // bound, as one refresh may announce more than one change.
    EXPECT_GE(changes.count(), 3);

    // Both calls are passed on with the row's id, although the row is paused by now and its
    // canPause is false.
    view->pause(QStringLiteral("speech"));
    view->download(QStringLiteral("speech"));
    EXPECT_EQ(calls, (std::vector<std::string>{"pause speech", "download speech"}));
}

TEST_F(IntroductionViewModelTest, APermissionButtonAsksOrOpensTheSettingsByItsGrant)
{
    struct Case {
        PermissionGrant grant;
        const char* microphoneCall; // "" for none
        const char* systemAudioCall;
    };
    // Only notAsked may bring up the system's question. After a refusal the button leads to the
    // settings, and granted or waiting leaves it nothing to do.
    for (const auto& c : std::vector<Case>{{PermissionGrant::notAsked, "request microphone", "request systemAudio"},
                                           {PermissionGrant::denied, "settings microphone", "settings systemAudio"},
                                           {PermissionGrant::granted, "", ""},
                                           {PermissionGrant::waiting, "", ""}}) {
        // Both permissions get the same grant, so one pass checks both buttons, and a mix-up
        // between them would show in the recorded names.
        microphone = systemAudio = c.grant;
        calls.clear();
        view->permissionAction(QStringLiteral("microphone"));
        view->permissionAction(QStringLiteral("systemAudio"));
        std::vector<std::string> expected;
        // An empty string has the terminator as its first character, so *call is false and no line
        // is expected for it.
        for (const char* call : {c.microphoneCall, c.systemAudioCall})
            if (*call) expected.emplace_back(call);
        EXPECT_EQ(calls, expected) << static_cast<int>(c.grant);
    }
}

TEST_F(IntroductionViewModelTest, TheHelperPictureNamesItsButtonsActionAndTheThreeTools)
{
    using K = HelperConnection::Kind;
    // The flag in the middle says whether the Helper app is installed. It decides the notRunning
    // case: without the app the button is getHelper, with it openHelper.
    const struct {
        HelperConnection link;
        const char* action; // nullptr: no picture
    } cases[] = {
        {{K::checking, false, {}}, nullptr},
        {{K::notInstalled, false, {}}, "getHelper"},
        {{K::notRunning, false, {}}, "getHelper"},
        {{K::notRunning, true, {}}, "openHelper"},
        {{K::notPaired, false, {}}, "connect"},
        {{K::outdated, false, {}}, "getUpdate"},
        {{K::connected, false, {}}, nullptr},
    };
    for (const auto& c : cases) {
        link = c.link;
        const auto bridge = view->helperBridge().toMap();
        EXPECT_EQ(bridge.value(QStringLiteral("isShown")).toBool(), c.action != nullptr) << static_cast<int>(c.link.kind);
        // With no picture there is no action to compare, so the remaining keys are checked only
        // for the states that show one.
        if (!c.action) continue;
        EXPECT_EQ(bridge.value(QStringLiteral("action")).toString(), QString::fromLatin1(c.action));
        EXPECT_EQ(bridge.value(QStringLiteral("tools")).toStringList(),
                  (QStringList{QStringLiteral("Claude"), QStringLiteral("Codex"), QStringLiteral("Copilot")}));
        // Only checked for being there, so the wording can change without touching this test.
        for (const char* caption : {"appCaption", "helperCaption", "toolsCaption"})
            EXPECT_FALSE(bridge.value(QString::fromLatin1(caption)).toString().isEmpty()) << caption;
    }
}

TEST_F(IntroductionViewModelTest, TheToolListShowsThePreselectionWithoutPickingIt)
{
    EXPECT_FALSE(view->showsToolList());
    EXPECT_FALSE(view->helperBridge().toMap().value(QStringLiteral("isShown")).toBool()) << "nothing while no status has come";

    // An unpaired Helper gets the picture and no tool list. Once it is connected, below, the two
    // swap.
    link.kind = HelperConnection::Kind::notPaired;
    EXPECT_TRUE(view->helperBridge().toMap().value(QStringLiteral("isShown")).toBool());
    EXPECT_FALSE(view->showsToolList());

    link.kind = HelperConnection::Kind::connected;
    // Of the two reported tools only codex is ready, which makes it the expected preselection.
    link.providers = {Provider{"codex", Provider::State::ready, std::nullopt, {}, std::nullopt},
                      Provider{"claude", Provider::State::notLoggedIn, std::nullopt, {}, std::nullopt}};
    model->usesAITool.set(true);
    EXPECT_TRUE(view->showsToolList());
    EXPECT_FALSE(view->helperBridge().toMap().value(QStringLiteral("isShown")).toBool());
    // Three rows for two reported tools: the list has a row for a tool the Helper does not mention
    // as well.
    EXPECT_EQ(view->toolRows().toList().size(), 3);
    EXPECT_EQ(view->selectedTool().toString(), QStringLiteral("codex"));
    // selectedTool() and pickedAITool() differ on purpose here: the first falls back to the
    // preselection, the second stays empty until pickTool() is called.
    EXPECT_EQ(model->pickedAITool(), "") << "showing the preselection picks nothing";

    // With both tools ready, the pick has to win over the codex preselection, and it has to reach
    // the model as well as the view.
    link.providers[1].state = Provider::State::ready;
    view->pickTool(QStringLiteral("claude"));
    EXPECT_EQ(view->selectedTool().toString(), QStringLiteral("claude"));
    EXPECT_EQ(model->pickedAITool(), "claude");
}

// The picture's button and the tool rows' buttons do what the settings' do: each link state
// moves on by its own step, a logged-out tool copies its login command, a missing one opens
// its page, and a ready one offers nothing.
TEST_F(IntroductionViewModelTest, HelperButtonsDoWhatTheSettingsButtonsDo)
{
    using K = HelperConnection::Kind;
    struct Case {
        HelperConnection connection;
        std::vector<std::string> calls;
    };
    // The three states that need a download share the page set in the fixture. While the link is
    // still being checked, the button does nothing.
    for (const auto& c : std::vector<Case>{{{K::checking, false, {}}, {}},
                                           {{K::notInstalled, false, {}}, {"open https://helper.example/download"}},
                                           {{K::notPaired, false, {}}, {"pair"}},
                                           {{K::notRunning, true, {}}, {"open helper"}},
                                           {{K::notRunning, false, {}}, {"open https://helper.example/download"}},
                                           {{K::outdated, false, {}}, {"open https://helper.example/download"}}}) {
        link = c.connection;
        calls.clear();
        view->performHelperAction();
        EXPECT_EQ(calls, c.calls) << static_cast<int>(c.connection.kind) << " " << c.connection.appInstalled;
    }

    link = {K::connected, false,
            {Provider{"codex", Provider::State::notLoggedIn, std::nullopt, {}, std::nullopt},
             Provider{"claude", Provider::State::ready, std::nullopt, {}, std::nullopt}}};
    // Emptied because the loop's last case left its line, and the check below is that a connected
    // link adds none.
    calls.clear();
    view->performHelperAction();
    EXPECT_TRUE(calls.empty()) << "no picture once connected";

    const auto rows = view->toolRows().toList();
    // Fatal, because the next line indexes all three rows.
    ASSERT_EQ(rows.size(), 3);
    // The rows come as claude, codex, copilot although the Helper reported codex first, so their
    // order does not follow the report.
    const auto claude = rows[0].toMap(), codex = rows[1].toMap(), copilot = rows[2].toMap();
    EXPECT_TRUE(claude.value(QStringLiteral("isReady")).toBool());
    // The key is missing altogether for a ready tool, not merely empty.
    EXPECT_FALSE(claude.contains(QStringLiteral("actionTitle")));
    EXPECT_TRUE(codex.value(QStringLiteral("description")).toString().contains(QStringLiteral("codex login")))
        << codex.value(QStringLiteral("description")).toString().toStdString();
    EXPECT_FALSE(codex.value(QStringLiteral("actionTitle")).toString().isEmpty());
    EXPECT_TRUE(copilot.value(QStringLiteral("isMuted")).toBool()) << "a tool the Helper does not report is not installed";

    // Goes through the rows in order: claude is ready and adds nothing, codex copies its command
    // and copilot opens a page. The id after the loop has no row and must add nothing either,
    // which leaves two calls.
    for (const auto& row : rows) view->performToolAction(row.toMap().value(QStringLiteral("id")).toString());
    view->performToolAction(QStringLiteral("gemini"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "copy codex login");
    // rfind from position 0 can only match at the start, so this tests the prefix and leaves the
    // page itself open.
    EXPECT_EQ(calls[1].rfind("open https://", 0), 0u) << calls[1];
}

// The introduction as drawn, on its AI-model screen: the Helper's picture and, once connected,
// the tool rows with their badge or fixing button. Pressing a drawn button makes the call the
// settings' button of the same state makes. With VELLUMO_INTRODUCTION_SCREENSHOTS naming a
// folder, also writes the screen, light and dark.
TEST_F(IntroductionViewModelTest, TheDrawnHelperButtonsAreThereAndDoWhatTheSettingsButtonsDo)
{
    // Static because QApplication keeps references to argc and argv, which have to stay valid for
    // as long as it lives.
    static int argc = 1;
    static char name[] = "app_tray_tests";
    static char* argv[] = {name, nullptr};
    // A process can have only one application object, so one that already exists is used. A new
    // one is not deleted here and stays for the tests that follow.
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    const QString folder = qEnvironmentVariable("VELLUMO_INTRODUCTION_SCREENSHOTS");
    using K = HelperConnection::Kind;
    model->usesAITool.set(true);
    // Bounded, so that a flow which never reaches the screen ends in the failed assertion below
    // and not in an endless loop.
    for (int i = 0; i < 6 && view->stepName() != QLatin1String("aiModel"); ++i) view->goForward();
    ASSERT_EQ(view->stepName(), QStringLiteral("aiModel"));

    for (const char* scheme : {"light", "dark"}) {
        // Set before the engine and the page are made, as each pass builds its own under the
        // scheme it is to show.
        qputenv("VELLUMO_COLOR_SCHEME", scheme);
        // The light pass ends connected, so the dark one has to be put back to unpaired before its
        // page is built.
        link = {K::notPaired, true, {}};
        view->refresh();
        // Declared before the component and the window object, so both are destroyed before the
        // engine they belong to.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The view model and the icons have to be on this engine before create() builds the page
        // that uses them.
        QmlSingleton<IntroductionViewModel>::install(engine, *view);
        ui::IconImageProvider::install(engine);
        QQmlComponent component(&engine);
        // The source is given inline, and the URL serves only as its base address and its name in
        // error messages. The window has to be large enough for the buttons to fit, since drawn()
        // refuses those that reach past its edge.
        component.setData("import QtQuick\nimport QtQuick.Window\nimport Vellumo.Onboarding\n"
                          "Window { width: 900; height: 1000; visible: true; OnboardingView { anchors.fill: parent } }\n",
                          QUrl(QStringLiteral("qrc:/introduction-test.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

        // A button that is drawn, inside the window, and pressed there with the mouse. Looked
        // for through the drawn items: what a loader made is not a child object of the page.
        const auto drawn = [&](const char* objectName) -> QQuickItem* {
            QQuickItem* item = nullptr;
            std::vector<QQuickItem*> pending{window->contentItem()};
            // Walks the item tree with a stack, starting from the window's content, and stops at
            // the first item of that name.
            while (!pending.empty() && !item) {
                auto* next = pending.back();
                pending.pop_back();
                if (next->objectName() == QLatin1String(objectName)) item = next;
                for (auto* child : next->childItems()) pending.push_back(child);
            }
            // A button that is missing, hidden by itself or by a parent, or without size gives
            // nullptr, so the checks for an absent button accept each of these.
            if (!item || !item->isVisible() || item->width() < 1 || item->height() < 1) return nullptr;
            // Scene coordinates start at the window's corner, so the box can be compared with the
            // window directly. The whole button has to lie inside, not just a part.
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            return QRectF(0, 0, window->width(), window->height()).contains(box) ? item : nullptr;
        };
        const auto press = [&](QQuickItem* item) {
            // The centre is mapped to the scene because the click is given in window coordinates,
            // not in those of the item.
            const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        };
        // Gives the page time to create, lay out and animate its items, and handles the events
        // that do so. Without it a lookup could come before the button is in place.
        const auto settle = [&] {
            QTest::qWait(300);
            QCoreApplication::processEvents();
        };
        settle();

        // Not paired: the picture's one button pairs, as the settings' invitation does.
        auto* pair = drawn("helper.bridge.action");
        ASSERT_TRUE(pair) << scheme;
        calls.clear();
        press(pair);
        EXPECT_EQ(calls, std::vector<std::string>{"pair"}) << scheme;
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            window->grabWindow().save(folder + QStringLiteral("/introduction-helper-%1.png").arg(QString::fromLatin1(scheme)));
        }

        // Connected: a ready tool shows its badge and no button; a logged-out one copies its
        // login command; one the Helper does not report opens its page.
        link = {K::connected, false,
                {Provider{"codex", Provider::State::notLoggedIn, std::nullopt, {}, std::nullopt},
                 Provider{"claude", Provider::State::ready, std::nullopt, {}, std::nullopt}}};
        // The page is already drawn, so it has to be told of the new link and given time to swap
        // the picture for the rows. The pair button found earlier is not used again, as its item
        // may be gone.
        view->refresh();
        settle();
        EXPECT_FALSE(drawn("helper.bridge.action")) << "no picture once connected";
        EXPECT_TRUE(drawn("helper.tool.claude.ready")) << scheme;
        EXPECT_FALSE(drawn("helper.tool.claude.action")) << scheme;
        auto* login = drawn("helper.tool.codex.action");
        auto* install = drawn("helper.tool.copilot.action");
        // Fatal, because press() uses its item without checking it for null.
        ASSERT_TRUE(login && install) << scheme;
        if (!folder.isEmpty())
            window->grabWindow().save(folder + QStringLiteral("/introduction-tools-%1.png").arg(QString::fromLatin1(scheme)));
        // Drops the "pair" of the first half, so that exactly the two presses below are counted,
        // in their order.
        calls.clear();
        press(login);
        press(install);
        ASSERT_EQ(calls.size(), 2u) << scheme;
        EXPECT_EQ(calls[0], "copy codex login");
        EXPECT_EQ(calls[1].rfind("open https://", 0), 0u) << calls[1];
        EXPECT_TRUE(model->pickedAITool().empty()) << "a fixing button picks no tool";
    }
    qunsetenv("VELLUMO_COLOR_SCHEME");
}

} // namespace
} // namespace vellumo
