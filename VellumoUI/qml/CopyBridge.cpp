#include "qml/CopyBridge.h"

#include "copy/AccessibilityCopy.h"

namespace vellumo::ui {

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
} // namespace

QString CopyBridge::clear() const { return q(AccessibilityCopy::clear()); }
QString CopyBridge::remove() const { return q(AccessibilityCopy::remove()); }
QString CopyBridge::dismiss() const { return q(AccessibilityCopy::dismiss()); }
QString CopyBridge::on() const { return q(AccessibilityCopy::on()); }
QString CopyBridge::off() const { return q(AccessibilityCopy::off()); }
QString CopyBridge::editMenu() const { return q(AccessibilityCopy::editMenu()); }
QString CopyBridge::undo() const { return q(AccessibilityCopy::undo()); }
QString CopyBridge::redo() const { return q(AccessibilityCopy::redo()); }
QString CopyBridge::cut() const { return q(AccessibilityCopy::cut()); }
QString CopyBridge::copy() const { return q(AccessibilityCopy::copy()); }
QString CopyBridge::paste() const { return q(AccessibilityCopy::paste()); }
QString CopyBridge::selectAll() const { return q(AccessibilityCopy::selectAll()); }
QString CopyBridge::labelCount(const QString& label, qint64 count) const
{
    return q(AccessibilityCopy::labelCount(label.toStdString(), count));
}

} // namespace vellumo::ui
