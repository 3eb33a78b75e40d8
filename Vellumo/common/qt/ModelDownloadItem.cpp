/*
 * Packs a download's state into a string-keyed map that QML can read.
 */
#include "common/qt/ModelDownloadItem.h"

namespace vellumo {

QVariantMap ModelDownloadItem::fileStateOf(const char* kind, double fraction, const QString& size,
                                           const std::optional<QString>& detail)
{
    QVariantMap state{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                      {QStringLiteral("fraction"), fraction},
                      {QStringLiteral("size"), size}};
    // An empty string still counts as a detail; only nullopt leaves the key out.
    if (detail) state.insert(QStringLiteral("detail"), *detail);
    return state;
}

} // namespace vellumo
