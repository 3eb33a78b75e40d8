#pragma once

#include "tray/qt/MenuBarPanelHost.h"
#include "tray/TrayMenu.h"
#include "chrome/MenuBarMarkDecision.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace vellumo {
class LiveTranscriptModel;

// The tray icon, its panel and its menu. It knows nothing of recordings, jobs or servers: the
// app tells it what to show through one presentation and handles what the user picks. A click
// on the icon opens or closes the panel; the icon's context menu carries the same commands for
// hosts that only show menus.
class MenuBarController : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> onToggle;
        std::function<void()> onOpenWindow;
        std::function<void()> onQuit;
        std::function<void()> onShowLiveTranscript;
        std::function<void()> onOpenSystemSettings;
        std::function<void(const TrayMenuEntry::Job&)> onCancel;
        std::function<void(bool)> onSetAutomaticRecording;
        std::function<void(bool)> onSetLiveTranscript;
        std::function<void()> onOpenSettings;
        std::function<void()> onCheckForUpdates;
        std::function<void()> onAbout;
        // The menu opened or closed (the level meter runs only while something shows it).
        std::function<void(bool visible)> onPanelVisibilityChanged;
        // A fresh presentation and menu options, read each time the menu opens.
        std::function<MenuBarPresentation()> presentation;
        std::function<TrayMenu::Options()> options;
        // The live transcript the panel shows; none until the app's models exist.
        std::function<LiveTranscriptModel*()> liveTranscript;
    };

    explicit MenuBarController(Handlers handlers, QObject* parent = nullptr);
    ~MenuBarController() override;

    // Redraws the icon and, while the menu or the panel is open, what they show.
    void refresh();
    bool isPanelVisible() const { return menuVisible_ || (panel_ && panel_->isVisible()); }
    // Opens the panel when it is closed, closes it when it is open (a click on the icon).
    void togglePanel();
    // Builds the panel once the live transcript exists; until then the icon opens the window.
    // The owner calls it once the start is drawn, so the first opening shows the panel at once;
    // the icon's first click builds it when no one has.
    void preparePanel();
    // The panel's content and commands for the main window's recorder (its recorder pane, and
    // its sidebar where no tray shows the panel): owned by the caller, filled once here, then
    // kept up to date by the refreshes only while the window shows it.
    std::unique_ptr<TrayPanelViewModel> makeWindowRecorder();
    // The window's recorder came on screen (filled at once) or went off it (left as it is).
    void setWindowRecorderShown(bool shown);
    MenuBarPanelHost* panel() const { return panel_.get(); }
    QSystemTrayIcon* statusItem() const { return tray_.get(); }
    QMenu* menu() const { return menu_.get(); }
    // The mark the icon shows, and whether its wave is playing.
    std::optional<ui::MenuBarMarkDecision> shownMark() const { return mark_; }
    bool isWaving() const { return waveTimer_.isActive(); }
    int waveFrame() const { return frame_; }

private:
    void rebuild(const MenuBarPresentation& presentation);
    void fill(QMenu* menu, const std::vector<TrayMenuEntry>& entries);
    void update(QMenu* menu, const std::vector<TrayMenuEntry>& entries);
    static bool sameShape(const std::vector<TrayMenuEntry>& a, const std::vector<TrayMenuEntry>& b);
    void trigger(const TrayMenuEntry& entry, bool checked);

    void showMark(ui::MenuBarMarkDecision mark);
    bool darkDesktop() const;
    bool reduceMotion() const;
    void visibilityChanged();
    void redrawMark();
    void nextWaveFrame();
    TrayPanelViewModel::Handlers panelActions() const;
    void fillWindowRecorder();

    Handlers handlers_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::vector<TrayMenuEntry> shown_;
    bool menuVisible_ = false;
    bool toldVisible_ = false;
    std::unique_ptr<MenuBarPanelHost> panel_;
    QPointer<TrayPanelViewModel> windowRecorder_;
    bool windowRecorderShown_ = false;
    std::optional<ui::MenuBarMarkDecision> mark_;
    QTimer waveTimer_;
    std::vector<QIcon> waveFrames_; // drawn on first use for the desktop's colour scheme
    bool framesDark_ = false;
    int frame_ = 0;
};

} // namespace vellumo
