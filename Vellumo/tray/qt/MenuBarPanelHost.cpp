#include "tray/qt/MenuBarPanelHost.h"

#include "common/qt/QmlSingleton.h"
#include "live/LiveTranscriptModel.h"

#include "chrome/MenuBarPanelGeometry.h"
#include "IconImageProvider.h"
#include "qml/ThemeBridge.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>

namespace vellumo {

namespace {

ui::PanelRect rect(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

} // namespace

MenuBarPanelHost::MenuBarPanelHost(LiveTranscriptModel& live, TrayPanelViewModel::Handlers handlers, QObject* parent)
    : QObject(parent), live_(std::make_unique<LiveTranscriptViewModel>(live))
{
    // Every close goes through the host, whatever asked for it.
    QPointer<MenuBarPanelHost> self(this);
    handlers.dismiss = [self] {
        if (self) self->close();
    };
    panel_ = std::make_unique<TrayPanelViewModel>(std::move(handlers));
    engine_.addImportPath(QStringLiteral("qrc:/"));
    ui::IconImageProvider::install(engine_);
    QmlSingleton<LiveTranscriptViewModel>::install(engine_, *live_);
    QmlSingleton<TrayPanelViewModel>::install(engine_, *panel_);
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Vellumo/Tray/TrayPanelWindow.qml")));
    QObject* made = component.create();
    window_ = qobject_cast<QQuickWindow*>(made);
    if (!window_) {
        qWarning("vellumo: the tray panel could not be built: %s", qPrintable(component.errorString()));
        delete made;
        return;
    }
    const int themeType = qmlTypeId("Vellumo.UI", 1, 0, "Theme");
    if (themeType >= 0) theme_ = engine_.singletonInstance<ui::ThemeBridge*>(themeType);
    connect(window_, &QWindow::heightChanged, this, [this] {
        if (shown_) place();
    });
    connect(window_, &QWindow::widthChanged, this, [this] {
        if (shown_) place();
    });
    connect(window_, &QWindow::activeChanged, this, [this] {
        if (!window_) return;
        if (window_->isActive()) {
            wasActive_ = true;
        } else if (shown_ && wasActive_) {
            // Another window or application took the keyboard.
            closeFromOutside();
        }
    });
    qApp->installEventFilter(this);
}

MenuBarPanelHost::~MenuBarPanelHost()
{
    if (qApp) qApp->removeEventFilter(this);
    delete window_.data();
}

bool MenuBarPanelHost::isVisible() const { return shown_; }

void MenuBarPanelHost::setContent(TrayPanelContent content) { panel_->setContent(std::move(content)); }

void MenuBarPanelHost::place()
{
    if (!window_) return;
    const QRect anchor = anchor_ ? *anchor_ : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const double width = window_->width();
    if (!screen) {
        window_->setPosition(anchor.x(), anchor.bottom() + 1);
        return;
    }
    const QRect area = screen->availableGeometry();
    window_->setProperty("availableHeight", area.height());
    const auto frame = ui::MenuBarPanelGeometry::frame(rect(anchor), width, window_->height(), rect(area));
    const double inset = ui::MenuBarPanelGeometry::tailInset(frame.maxX(), rect(anchor).midX(), width);
    window_->setProperty("hostInset", inset);
    window_->setPosition(static_cast<int>(frame.x), static_cast<int>(frame.y));
}

void MenuBarPanelHost::show(std::optional<QRect> anchor)
{
    if (!window_) return;
    // Without the icon's rectangle the panel hangs at the pointer as it was when the panel
    // opened: placed again when its size changes, it stays there rather than following the
    // pointer across the screen.
    anchor_ = anchor && anchor->isValid() && !anchor->isEmpty() ? *anchor : QRect(QCursor::pos(), QSize(1, 1));
    wasActive_ = false;
    window_->setProperty("presented", false);
    place();
    shown_ = true;
    window_->show();
    window_->raise();
    window_->requestActivate();
    // One turn later, so the entrance animates from the hidden look.
    QPointer<QQuickWindow> window(window_);
    QMetaObject::invokeMethod(
        this, [window] { if (window) window->setProperty("presented", true); }, Qt::QueuedConnection);
    if (onVisibilityChanged) onVisibilityChanged();
}

void MenuBarPanelHost::close()
{
    if (!window_) return;
    const bool was = shown_;
    shown_ = false;
    wasActive_ = false;
    window_->hide();
    if (was && onVisibilityChanged) onVisibilityChanged();
}

void MenuBarPanelHost::closeFromOutside()
{
    if (!shown_) return;
    close();
    sinceClose_.start();
}

bool MenuBarPanelHost::closedJustNow() const
{
    return sinceClose_.isValid() && sinceClose_.elapsed() < 300;
}

bool MenuBarPanelHost::eventFilter(QObject* watched, QEvent* event)
{
    if (shown_ && event->type() == QEvent::MouseButtonPress) {
        // A click in another of the application's windows closes the panel; one inside it
        // goes on as usual.
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && window != window_.data() && window->isTopLevel()) closeFromOutside();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vellumo
