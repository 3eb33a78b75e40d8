#pragma once

#include "Theme.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace vellumo::ui {

class SystemAppearance;

// The theme as QML sees it (`Theme`): the colour roles, glass, elevation, motion,
// spacing and text styles for the desktop's current appearance. It follows the
// desktop; tests set the inputs themselves.
class ThemeBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
    Q_PROPERTY(QString appearance READ appearance NOTIFY changed)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(double glassLevel READ glassLevel NOTIFY changed)
    Q_PROPERTY(QVariantMap elevation READ elevation NOTIFY changed)
    Q_PROPERTY(QVariantMap glass READ glass NOTIFY changed)
    Q_PROPERTY(QVariantMap motion READ motion NOTIFY changed)
    Q_PROPERTY(QVariantMap spacing READ spacing CONSTANT)
    Q_PROPERTY(QVariantMap radii READ radii CONSTANT)
    Q_PROPERTY(bool fontsRegistered READ fontsRegistered CONSTANT)

public:
    explicit ThemeBridge(QObject* parent = nullptr);
    static ThemeBridge* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    const Theme& theme() const { return theme_; }
    QVariantMap colors() const;
    QString appearance() const;
    bool increasedContrast() const { return theme_.increasedContrast; }
    bool reduceMotion() const { return theme_.reduceMotion; }
    double glassLevel() const { return theme_.glassLevel; }
    QVariantMap elevation() const;
    QVariantMap glass() const;
    QVariantMap motion() const;
    QVariantMap spacing() const;
    QVariantMap radii() const;
    bool fontsRegistered() const;

    // The font of a text style by name ("body", "title", …); the body font for an unknown name.
    Q_INVOKABLE QFont font(const QString& style) const;
    Q_INVOKABLE double lineSpacing(const QString& style) const;
    // The drawn size of a glyph at a nominal size, and whether it mirrors right to left.
    Q_INVOKABLE double glyphSize(const QString& name, double size) const;
    Q_INVOKABLE bool glyphMirrors(const QString& name) const;
    Q_INVOKABLE bool isGlyph(const QString& name) const;
    // An avatar's initials for a name; empty when the name gives none.
    Q_INVOKABLE QString initials(const QString& name) const;
    Q_INVOKABLE QColor ringColor(const QString& ring) const;
    Q_INVOKABLE double ringWidth(const QString& ring) const;

    // Tests and previews: replaces the desktop's inputs.
    Q_INVOKABLE void setInputs(bool dark, bool increaseContrast, bool reduceTransparency, bool reduceMotion);
    // Back to following the desktop.
    Q_INVOKABLE void followSystem();

Q_SIGNALS:
    void changed();

private:
    void apply(const SystemThemeInputs& inputs);

    Theme theme_ = Theme::standard();
    SystemAppearance* system_ = nullptr;
    bool followsSystem_ = true;
};

QColor toQColor(const Color& color);

} // namespace vellumo::ui
