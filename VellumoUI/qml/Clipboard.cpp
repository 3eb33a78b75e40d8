#include "qml/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace vellumo::ui {

bool Clipboard::copy(const QString& text, const QString& announcement)
{
    if (text.trimmed().isEmpty()) {
        return false;
    }
    // A fresh mime object replaces every format the clipboard held before.
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data.release()); // the clipboard owns it
    announce(announcement);
    return true;
}

bool Clipboard::copyRich(const QString& html, const QString& plain, const QString& announcement)
{
    if (plain.trimmed().isEmpty()) {
        return false;
    }
    auto data = std::make_unique<QMimeData>();
    data->setHtml(html);
    data->setText(plain);
    QGuiApplication::clipboard()->setMimeData(data.release()); // the clipboard owns it
    announce(announcement);
    return true;
}

void Clipboard::announce(const QString& text)
{
    if (QGuiApplication::instance()) {
        Q_EMIT announced(text);
    }
}

} // namespace vellumo::ui
