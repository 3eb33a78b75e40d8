#pragma once

#include "tokens/Theme.h"

#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

namespace vellumo::ui {

// The desktop's colour scheme, contrast and animation choices: environment overrides
// first (VELLUMO_COLOR_SCHEME=dark|light, VELLUMO_INCREASE_CONTRAST, VELLUMO_REDUCE_MOTION,
// VELLUMO_REDUCE_TRANSPARENCY set to 1 or 0), then the desktop portal's appearance
// settings with GNOME's interface settings, then light with no options.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    explicit SystemAppearance(QObject* parent = nullptr);

    SystemThemeInputs inputs() const { return inputs_; }
    // Reads everything again (the portal tells us when something changed).
    void refresh();
    // One value of the desktop portal's settings; nothing without a portal or the key.
    static std::optional<QVariant> readPortalSetting(const QString& nameSpace, const QString& key);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void portalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    SystemThemeInputs inputs_;
};

} // namespace vellumo::ui
