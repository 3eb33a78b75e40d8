#pragma once

#include "live/qt/LiveTranscriptViewModel.h"
#include "tray/qt/TrayPanelViewModel.h"

#include "qml/ThemeBridge.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>


namespace vellumo {

class LiveTranscriptModel;

// The tray panel's window: a frameless tool window that stays on top, hung under the tray
// icon (or at the pointer when the tray host does not say where its icon is). It is built
// once and then shown and hidden. It closes on Escape, when it loses activation after it was
// active, and on a click in another of the application's windows; each opening and closing
// is told once through `onVisibilityChanged`.
class MenuBarPanelHost : public QObject {
    Q_OBJECT
public:
    MenuBarPanelHost(LiveTranscriptModel& live, TrayPanelViewModel::Handlers handlers, QObject* parent = nullptr);
    ~MenuBarPanelHost() override;

    // False when the panel's view could not be built (the host then does nothing).
    bool isBuilt() const { return window_ != nullptr; }
    bool isVisible() const;
    QQuickWindow* window() const { return window_; }
    TrayPanelViewModel& panel() { return *panel_; }
    // The theme the panel draws with (the desktop's appearance), once built.
    ui::ThemeBridge* theme() const { return theme_; }

    void setContent(TrayPanelContent content);
    // Opens the panel under `anchor` (the icon's rectangle on the screen), or at the pointer;
    // it keeps that place, whole on the screen, while it is open.
    void show(std::optional<QRect> anchor);
    void close();
    // Whether the panel closed a moment ago for a press outside it or for losing the keyboard:
    // a click on the tray icon closes an open panel that way before the icon reports the click.
    bool closedJustNow() const;

    std::function<void()> onVisibilityChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void closeFromOutside();

    QQmlEngine engine_;
    std::unique_ptr<LiveTranscriptViewModel> live_;
    std::unique_ptr<TrayPanelViewModel> panel_;
    QPointer<QQuickWindow> window_;
    QPointer<ui::ThemeBridge> theme_;
    std::optional<QRect> anchor_;
    bool shown_ = false;
    bool wasActive_ = false;
    QElapsedTimer sinceClose_;
};

} // namespace vellumo
