#include "qml/IconImageProvider.h"

#include "tokens/IconCatalogue.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <memory>

namespace vellumo::ui {

namespace {

QImage draw(const QByteArray& svg, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

} // namespace

void IconImageProvider::install(QQmlEngine& engine)
{
    if (!engine.imageProvider(QString::fromLatin1(providerName))) {
        engine.addImageProvider(QString::fromLatin1(providerName),
                                std::make_unique<IconImageProvider>().release()); // the engine owns it
    }
}

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconImageProvider::render(const QString& name, const QColor& color, int side)
{
    const auto entry = IconCatalogue::named(name.toStdString());
    if (!entry || side <= 0) {
        return {};
    }
    QFile file(QString::fromLatin1(folder) + "/" + QString::fromUtf8(entry->file.data(), entry->file.size()) + ".svg");
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray svg = file.readAll();
    svg.replace("currentColor", "#000000");
    QImage glyph;
    if (entry->fill == IconCatalogue::Fill::outline) {
        glyph = draw(svg, side);
    } else {
        // Filled variants: the shapes filled; with a body, the marks on it are cut out of it.
        static const QRegularExpression shape(QStringLiteral("<(path|rect|circle|line|polyline|polygon|ellipse)\\b[^>]*/>"));
        const QString text = QString::fromUtf8(svg);
        QStringList shapes;
        for (auto match = shape.globalMatch(text); match.hasNext();) {
            shapes << match.next().captured(0);
        }
        const int open = text.indexOf("<svg");
        const int headerEnd = text.indexOf('>', open) + 1;
        QString header = text.mid(open, headerEnd - open);
        const QString filledHeader = QString(header).replace(QStringLiteral("fill=\"none\""), QStringLiteral("fill=\"#000000\""));
        if (entry->fill == IconCatalogue::Fill::solid) {
            glyph = draw((filledHeader + shapes.join("") + "</svg>").toUtf8(), side);
        } else {
            glyph = draw((filledHeader + shapes.value(0) + "</svg>").toUtf8(), side);
            const QImage marks = draw((header + shapes.mid(1).join("") + "</svg>").toUtf8(), side);
            QPainter painter(&glyph);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            painter.drawImage(0, 0, marks);
            painter.end();
        }
    }
    QPainter painter(&glyph);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(glyph.rect(), color);
    painter.end();
    return glyph;
}

QImage IconImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype slash = id.indexOf('/');
    const QString name = slash < 0 ? id : id.left(slash);
    const QColor color(slash < 0 ? QStringLiteral("#000000") : id.mid(slash + 1));
    const int side = requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 24;
    QImage image = render(name, color.isValid() ? color : QColor(Qt::black), side);
    if (size) {
        *size = image.size();
    }
    return image;
}

} // namespace vellumo::ui
