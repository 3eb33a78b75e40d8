#include "tray/qt/MenuBarController.h"

#include "tray/MenuBarPanelContent.h"
#include "tray/qt/StatusItemIcon.h"
#include "qml/ThemeBridge.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

namespace vellumo {

namespace {

QString menuText(const std::string& text) { return QString::fromStdString(text); }

void call(const std::function<void()>& handler)
{
    if (handler) handler();
}

} // namespace

MenuBarController::MenuBarController(Handlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)), menu_(std::make_unique<QMenu>()),
      tray_(std::make_unique<QSystemTrayIcon>())
{
    waveTimer_.setInterval(static_cast<int>(1000 / StatusItemIcon::framesPerSecond));
    connect(&waveTimer_, &QTimer::timeout, this, &MenuBarController::nextWaveFrame);
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        menuVisible_ = true;
        refresh();
        visibilityChanged();
    });
    connect(menu_.get(), &QMenu::aboutToHide, this, [this] {
        menuVisible_ = false;
        visibilityChanged();
    });
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) togglePanel();
    });
    // The menu exists before it is first opened: its shortcuts and a host that reads the
    // menu ahead (a D-Bus tray) see the entries.
    refresh();
    tray_->show();
}

void MenuBarController::preparePanel()
{
    if (panel_ || !handlers_.liveTranscript) return;
    LiveTranscriptModel* live = handlers_.liveTranscript();
    if (!live) return;
    auto panel = std::make_unique<MenuBarPanelHost>(*live, panelActions());
    if (!panel->isBuilt()) return;
    panel_ = std::move(panel);
    panel_->onVisibilityChanged = [this] { visibilityChanged(); };
    // The panel's theme follows the desktop: the icon takes its ink and motion from it.
    if (auto* theme = panel_->theme()) {
        connect(theme, &ui::ThemeBridge::changed, this, [this] {
            mark_.reset();
            refresh();
        });
    }
    mark_.reset();
    refresh();
}

TrayPanelViewModel::Handlers MenuBarController::panelActions() const
{
    TrayPanelViewModel::Handlers actions;
    actions.start = handlers_.onToggle;
    actions.stop = handlers_.onToggle;
    actions.openWindow = handlers_.onOpenWindow;
    actions.openSystemSettings = handlers_.onOpenSystemSettings;
    actions.quit = handlers_.onQuit;
    actions.checkForUpdates = handlers_.onCheckForUpdates;
    actions.showLiveTranscript = handlers_.onShowLiveTranscript;
    actions.setAutomaticRecording = handlers_.onSetAutomaticRecording;
    actions.setLiveTranscript = handlers_.onSetLiveTranscript;
    if (handlers_.onCancel) {
        actions.cancel = [cancel = handlers_.onCancel](const std::filesystem::path& folder, int pipeline) {
            cancel(TrayMenuEntry::Job{folder, static_cast<SessionActivity::Pipeline>(pipeline)});
        };
    }
    return actions;
}

std::unique_ptr<TrayPanelViewModel> MenuBarController::makeWindowRecorder()
{
    auto actions = panelActions();
    // Nothing to close: the window's recorder is part of the window.
    actions.dismiss = [] {};
    auto recorder = std::make_unique<TrayPanelViewModel>(std::move(actions));
    windowRecorder_ = recorder.get();
    fillWindowRecorder();
    return recorder;
}

void MenuBarController::setWindowRecorderShown(bool shown)
{
    if (shown == windowRecorderShown_) return;
    windowRecorderShown_ = shown;
    // What changed while it was away shows as it comes back.
    if (shown) fillWindowRecorder();
}

void MenuBarController::fillWindowRecorder()
{
    if (!windowRecorder_) return;
    const MenuBarPresentation presentation = handlers_.presentation ? handlers_.presentation() : MenuBarPresentation{};
    windowRecorder_->setContent(
        MenuBarPanelContent::make(presentation, handlers_.options ? handlers_.options() : TrayMenu::Options{}));
}

void MenuBarController::togglePanel()
{
    preparePanel();
    if (!panel_) {
        // Without a panel the icon's click opens the window.
        call(handlers_.onOpenWindow);
        return;
    }
    if (panel_->isVisible()) {
        panel_->close();
        return;
    }
    // The click's press already closed the panel: its release must not open it again.
    if (panel_->closedJustNow()) return;
    const MenuBarPresentation presentation = handlers_.presentation ? handlers_.presentation() : MenuBarPresentation{};
    panel_->setContent(MenuBarPanelContent::make(presentation, handlers_.options ? handlers_.options() : TrayMenu::Options{}));
    const QRect geometry = tray_->geometry();
    panel_->show(geometry.isValid() && !geometry.isEmpty() ? std::optional<QRect>(geometry) : std::nullopt);
}

void MenuBarController::visibilityChanged()
{
    const bool visible = isPanelVisible();
    if (visible == toldVisible_) return;
    toldVisible_ = visible;
    if (handlers_.onPanelVisibilityChanged) handlers_.onPanelVisibilityChanged(visible);
}

bool MenuBarController::darkDesktop() const
{
    const auto* theme = panel_ ? panel_->theme() : nullptr;
    return theme && theme->appearance() == QLatin1String("dark");
}

bool MenuBarController::reduceMotion() const
{
    const auto* theme = panel_ ? panel_->theme() : nullptr;
    return theme && theme->reduceMotion();
}

MenuBarController::~MenuBarController() = default;

void MenuBarController::refresh()
{
    const MenuBarPresentation presentation = handlers_.presentation ? handlers_.presentation() : MenuBarPresentation{};
    const QString status = menuText(TrayMenu::statusText(presentation));
    tray_->setToolTip(status);
    showMark(StatusItemIcon::mark(presentation));
    rebuild(presentation);
    // The panels' content is made only for what is on screen: a recording refreshes several
    // times a second, and a hidden window's recorder is filled again as it comes back.
    const bool panelShown = panel_ && panel_->isVisible();
    const bool recorderShown = windowRecorder_ && windowRecorderShown_;
    if (!recorderShown && !panelShown) return;
    auto content = MenuBarPanelContent::make(presentation, handlers_.options ? handlers_.options() : TrayMenu::Options{});
    if (recorderShown) windowRecorder_->setContent(content);
    if (panelShown) panel_->setContent(std::move(content));
}

void MenuBarController::showMark(ui::MenuBarMarkDecision mark)
{
    if (mark_ == mark) return;
    mark_ = mark;
    redrawMark();
}

void MenuBarController::redrawMark()
{
    if (!mark_) return;
    const bool dark = darkDesktop();
    if (!StatusItemIcon::waves(*mark_, reduceMotion())) {
        waveTimer_.stop();
        frame_ = 0;
        tray_->setIcon(StatusItemIcon::still(*mark_, dark));
        return;
    }
    if (waveFrames_.empty() || framesDark_ != dark) {
        waveFrames_ = StatusItemIcon::waveFrames(dark);
        framesDark_ = dark;
    }
    if (!waveTimer_.isActive()) {
        frame_ = 0;
        waveTimer_.start();
    }
    tray_->setIcon(waveFrames_[static_cast<std::size_t>(frame_) % waveFrames_.size()]);
}

void MenuBarController::nextWaveFrame()
{
    if (waveFrames_.empty()) return;
    frame_ = (frame_ + 1) % static_cast<int>(waveFrames_.size());
    tray_->setIcon(waveFrames_[static_cast<std::size_t>(frame_)]);
}

void MenuBarController::rebuild(const MenuBarPresentation& presentation)
{
    auto entries = TrayMenu::entries(presentation, handlers_.options ? handlers_.options() : TrayMenu::Options{});
    if (entries == shown_) return;
    // The recording's time changes the heading every second: the same entries with new
    // texts are updated in place, so an open menu neither flickers nor loses its submenu.
    if (sameShape(entries, shown_)) {
        update(menu_.get(), entries);
    } else {
        menu_->clear();
        fill(menu_.get(), entries);
    }
    shown_ = std::move(entries);
}

bool MenuBarController::sameShape(const std::vector<TrayMenuEntry>& a, const std::vector<TrayMenuEntry>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TrayMenuEntry& x, const TrayMenuEntry& y) {
        return x.kind == y.kind && x.action == y.action && x.job == y.job && x.shortcut == y.shortcut &&
               sameShape(x.children, y.children);
    });
}

void MenuBarController::update(QMenu* menu, const std::vector<TrayMenuEntry>& entries)
{
    const auto actions = menu->actions();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        QAction* item = actions[static_cast<qsizetype>(i)];
        if (entry.kind == TrayMenuEntry::Kind::separator) continue;
        item->setText(menuText(entry.title));
        item->setEnabled(entry.enabled);
        item->setToolTip(menuText(entry.toolTip));
        if (entry.kind == TrayMenuEntry::Kind::toggle) item->setChecked(entry.checked);
        if (entry.kind == TrayMenuEntry::Kind::submenu) update(item->menu(), entry.children);
    }
}

void MenuBarController::fill(QMenu* menu, const std::vector<TrayMenuEntry>& entries)
{
    for (const auto& entry : entries) {
        switch (entry.kind) {
        case TrayMenuEntry::Kind::separator: menu->addSeparator(); break;
        case TrayMenuEntry::Kind::submenu: {
            QMenu* submenu = menu->addMenu(menuText(entry.title));
            fill(submenu, entry.children);
            break;
        }
        case TrayMenuEntry::Kind::heading:
        case TrayMenuEntry::Kind::action:
        case TrayMenuEntry::Kind::toggle: {
            QAction* item = menu->addAction(menuText(entry.title));
            item->setEnabled(entry.enabled);
            if (!entry.toolTip.empty()) item->setToolTip(menuText(entry.toolTip));
            if (!entry.shortcut.empty()) item->setShortcut(QKeySequence(menuText(entry.shortcut)));
            if (entry.kind == TrayMenuEntry::Kind::toggle) {
                item->setCheckable(true);
                item->setChecked(entry.checked);
            }
            if (entry.kind != TrayMenuEntry::Kind::heading) {
                // Queued: a handler that changes what the menu shows rebuilds it, which must not
                // delete the entry while it is still being triggered.
                // An update in place changes texts only, never the action or job read here.
                connect(item, &QAction::triggered, this, [this, entry](bool checked) { trigger(entry, checked); },
                        Qt::QueuedConnection);
            }
            break;
        }
        }
    }
    menu->setToolTipsVisible(true);
}

void MenuBarController::trigger(const TrayMenuEntry& entry, bool checked)
{
    using Action = TrayMenuEntry::Action;
    switch (entry.action) {
    case Action::none: break;
    case Action::toggleRecording: call(handlers_.onToggle); break;
    case Action::showLiveTranscript: call(handlers_.onShowLiveTranscript); break;
    case Action::openSystemSettings: call(handlers_.onOpenSystemSettings); break;
    case Action::openWindow: call(handlers_.onOpenWindow); break;
    case Action::cancelJob:
        if (handlers_.onCancel && entry.job) handlers_.onCancel(*entry.job);
        break;
    case Action::setAutomaticRecording:
        if (handlers_.onSetAutomaticRecording) handlers_.onSetAutomaticRecording(checked);
        break;
    case Action::setLiveTranscript:
        if (handlers_.onSetLiveTranscript) handlers_.onSetLiveTranscript(checked);
        break;
    case Action::openSettings: call(handlers_.onOpenSettings); break;
    case Action::checkForUpdates: call(handlers_.onCheckForUpdates); break;
    case Action::about: call(handlers_.onAbout); break;
    case Action::quit: call(handlers_.onQuit); break;
    }
}

} // namespace vellumo
