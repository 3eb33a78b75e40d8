/*
 * Works out the colour scheme, contrast, motion and transparency choices and keeps them in
 * inputs_. The constructor reads them once and then subscribes to the portal's SettingChanged
 * signal on the session bus; a relevant signal leads back to refresh(), which reads everything
 * anew. Listeners get changed() only when the outcome differs, and then fetch it with inputs().
 */
#include "qml/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariant>

#include <optional>

namespace vellumo::ui {

namespace {

constexpr char portalService[] = "org.freedesktop.portal.Desktop";
constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char portalInterface[] = "org.freedesktop.portal.Settings";

// Unset and empty both mean no answer, so the next source decides. Other text is an answer: "0"
// gives false and keeps the portal from being asked.
std::optional<bool> flagFromEnvironment(const char* name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value == "1" || value == "true" || value == "yes";
}

// The portal wraps values in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    // A doubly wrapped value arrives here with one variant left, since readPortal has taken off
    // the outer one; a plain value passes unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

std::optional<QVariant> readPortal(const QString& nameSpace, const QString& key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusInterface portal(portalService, portalPath, portalInterface, bus);
    if (!portal.isValid()) {
        return std::nullopt;
    }
    // The call blocks its thread, so the wait for a reply is kept to half a second.
    portal.setTimeout(500);
    QDBusReply<QDBusVariant> reply = portal.call(QStringLiteral("Read"), nameSpace, key);
    if (!reply.isValid()) {
        return std::nullopt;
    }
    return unwrap(reply.value().variant());
}

} // namespace

std::optional<QVariant> SystemAppearance::readPortalSetting(const QString& nameSpace, const QString& key)
{
    return readPortal(nameSpace, key);
}

SystemAppearance::SystemAppearance(QObject* parent) : QObject(parent)
{
    refresh();
    QDBusConnection::sessionBus().connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"),
                                          this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
}

void SystemAppearance::refresh()
{
    SystemThemeInputs inputs;
    // Any text but "dark" counts as light here, and the portal is not asked.
    if (auto scheme = qgetenv("VELLUMO_COLOR_SCHEME"); !scheme.isEmpty()) {
        inputs.colorScheme = scheme == "dark" ? Appearance::dark : Appearance::light;
    } else if (auto value = readPortal("org.freedesktop.appearance", "color-scheme")) {
        inputs.colorScheme = value->toUInt() == 1 ? Appearance::dark : Appearance::light; // 1: prefer dark
    }
    // The first source that answers wins, whatever it says: a portal contrast of 0 settles the
    // matter and GNOME's key is not read.
    if (auto flag = flagFromEnvironment("VELLUMO_INCREASE_CONTRAST")) {
        inputs.flags.increaseContrast = *flag;
    } else if (auto value = readPortal("org.freedesktop.appearance", "contrast")) {
        inputs.flags.increaseContrast = value->toUInt() == 1; // 1: higher contrast
    } else if (auto gnome = readPortal("org.gnome.desktop.a11y.interface", "high-contrast")) {
        inputs.flags.increaseContrast = gnome->toBool();
    }
    if (auto flag = flagFromEnvironment("VELLUMO_REDUCE_MOTION")) {
        inputs.flags.reduceMotion = *flag;
    } else if (auto value = readPortal("org.gnome.desktop.interface", "enable-animations")) {
        // The setting says whether animations are on, the flag whether to reduce them, hence the
        // negation.
        inputs.flags.reduceMotion = !value->toBool();
    }
    if (auto flag = flagFromEnvironment("VELLUMO_REDUCE_TRANSPARENCY")) {
        inputs.flags.reduceTransparency = *flag;
    }
    if (!(inputs == inputs_)) {
        // Stored before the signal, so that a listener calling inputs() sees the new values.
        inputs_ = inputs;
        Q_EMIT changed();
    }
}

void SystemAppearance::portalSettingChanged(const QString& nameSpace, const QString&, const QDBusVariant&)
{
    // The signal's own value is ignored: a full refresh keeps the environment overrides ahead of
    // it.
    if (nameSpace.startsWith(QStringLiteral("org.freedesktop.appearance")) ||
        nameSpace.startsWith(QStringLiteral("org.gnome.desktop"))) {
        refresh();
    }
}

} // namespace vellumo::ui
