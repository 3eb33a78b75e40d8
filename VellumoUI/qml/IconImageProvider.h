#pragma once

#include <QQmlEngine>
#include <QQuickImageProvider>

namespace vellumo::ui {

// Draws a catalogue glyph tinted in one colour: "image://vellumo-icon/<name>/<#rrggbb>".
// The glyph files are stroke drawings; they are rendered in black and tinted, so the
// view's foreground colour decides the glyph's colour.
class IconImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* providerName = "vellumo-icon";
    static constexpr const char* folder = ":/vellumo/VellumoCore_VellumoUI.bundle/Icons";

    IconImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The glyph alone, for tests: an empty image for a name not in the catalogue.
    static QImage render(const QString& name, const QColor& color, int side);
    // Makes the glyphs drawable in an engine (once per engine).
    static void install(QQmlEngine& engine);
};

} // namespace vellumo::ui
