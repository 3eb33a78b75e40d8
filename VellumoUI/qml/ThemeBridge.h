#pragma once

#include "qml/ThemeGroups.h"
#include "tokens/Theme.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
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
    Q_PROPERTY(vellumo::ui::ThemeColors* colors READ colors CONSTANT)
    Q_PROPERTY(QString appearance READ appearance NOTIFY changed)
    Q_PROPERTY(bool increasedContrast READ increasedContrast NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(double glassLevel READ glassLevel NOTIFY changed)
    Q_PROPERTY(vellumo::ui::ThemeElevation* elevation READ elevation CONSTANT)
    Q_PROPERTY(vellumo::ui::ThemeGlass* glass READ glass CONSTANT)
    Q_PROPERTY(vellumo::ui::ThemeMotion* motion READ motion CONSTANT)
    Q_PROPERTY(vellumo::ui::ThemeSpacing* spacing READ spacing CONSTANT)
    Q_PROPERTY(vellumo::ui::ThemeRadii* radii READ radii CONSTANT)
    Q_PROPERTY(bool fontsRegistered READ fontsRegistered CONSTANT)

public:
    explicit ThemeBridge(QObject* parent = nullptr);
    static ThemeBridge* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    const Theme& theme() const { return theme_; }
    ThemeColors* colors() const { return colors_; }
    QString appearance() const;
    bool increasedContrast() const { return theme_.increasedContrast; }
    bool reduceMotion() const { return theme_.reduceMotion; }
    double glassLevel() const { return theme_.glassLevel; }
    ThemeElevation* elevation() const { return elevation_; }
    ThemeGlass* glass() const { return glass_; }
    ThemeMotion* motion() const { return motion_; }
    ThemeSpacing* spacing() const { return spacing_; }
    ThemeRadii* radii() const { return radii_; }
    bool fontsRegistered() const;

    // The font of a text style by name ("body", "title", …); the body font for an unknown name.
    Q_INVOKABLE QFont font(const QString& style) const;
    Q_INVOKABLE double lineSpacing(const QString& style) const;
    // The drawn size of a glyph at a nominal size, and whether it mirrors right to left.
    Q_INVOKABLE double glyphSize(const QString& name, double size) const;
    Q_INVOKABLE bool glyphMirrors(const QString& name) const;
    Q_INVOKABLE bool isGlyph(const QString& name) const;
    // The image address of a glyph tinted in a colour ("image://vellumo-icon/<name>/<#rrggbb>",
    // "#aarrggbb" when the colour is not opaque); empty for a name the catalogue lacks. Built
    // here rather than by joining text in QML: compiled QML turns the colour into text through
    // a temporary script wrapper and its toString, and Qt 6.4 crashed in that call.
    Q_INVOKABLE QUrl glyphSource(const QString& name, const QColor& color) const;
    // An avatar's initials for a name; empty when the name gives none.
    Q_INVOKABLE QString initials(const QString& name) const;
    Q_INVOKABLE QColor ringColor(const QString& ring) const;
    Q_INVOKABLE double ringWidth(const QString& ring) const;
    // The keyboard focus ring's two bands around a face on a background: {inner, outer}.
    Q_INVOKABLE QVariantMap focusBands(const QColor& face, const QColor& background) const;

    // The measures and decisions of the controls (segmented control, select, in-place
    // text field, shimmer).
    // {segmentHeight, trackHeight, labelStyle, glyphSize} of "small" or "medium";
    // an empty map for any other name.
    Q_INVOKABLE QVariantMap segmentedSize(const QString& name) const;
    Q_INVOKABLE double segmentWidth(int count, double totalWidth) const;
    Q_INVOKABLE double badgeWidth(double numberWidth) const;
    Q_INVOKABLE double contentWidth(double glyphSize, double labelWidth, double badgeWidth) const;
    Q_INVOKABLE double trackWidth(const QVariantList& segmentWidths) const;
    // The layouts tried in order, each {showsIcons, rule, equalWidth}; minWidth below 0: none.
    Q_INVOKABLE QVariantList segmentedLayouts(double minWidth, int itemCount) const;
    Q_INVOKABLE QVariantList segmentWidths(const QVariantMap& layout, const QVariantList& contentWidths) const;
    Q_INVOKABLE int chosenLayout(const QVariantList& idealWidths, double offeredWidth) const;
    // The label alone without a count, else the label followed by the count.
    Q_INVOKABLE QString segmentAccessibilityLabel(const QString& label, const QVariant& count) const;
    // The count in the current locale's digits and grouping.
    Q_INVOKABLE QString countText(qint64 count) const;

    // fixedWidth below 0: the control sizes itself.
    Q_INVOKABLE double selectListWidth(double fixedWidth, double measuredWidth, bool anyDetail) const;
    Q_INVOKABLE double selectListHeight(int optionCount) const;

    Q_INVOKABLE double shimmerBandWidth(double contentWidth) const;
    Q_INVOKABLE double shimmerBandOffset(double phase, double contentWidth) const;
    Q_INVOKABLE double shimmerPeriod() const;

    // Whether an edit of the anchor commits, and the text it commits (trimmed; empty when
    // it does not commit).
    Q_INVOKABLE bool inlineCommits(const QString& text, const QString& anchor) const;
    Q_INVOKABLE QString inlineCommitText(const QString& text, const QString& anchor) const;

    // Tests and previews: replaces the desktop's inputs.
    Q_INVOKABLE void setInputs(bool dark, bool increaseContrast, bool reduceTransparency, bool reduceMotion);
    // Back to following the desktop.
    Q_INVOKABLE void followSystem();

Q_SIGNALS:
    void changed();

private:
    void apply(const SystemThemeInputs& inputs);
    void setGroups();

    Theme theme_ = Theme::standard();
    ThemeColors* colors_;
    ThemeElevation* elevation_;
    ThemeGlass* glass_;
    ThemeMotion* motion_;
    ThemeSpacing* spacing_;
    ThemeRadii* radii_;
    SystemAppearance* system_ = nullptr;
    bool followsSystem_ = true;
    // The desktop's interface face and how much larger or smaller than the default its
    // text is (1 without a desktop font).
    QString desktopFamily_;
    double textFactor_ = 1;
};


} // namespace vellumo::ui
