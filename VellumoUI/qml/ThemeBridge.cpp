#include "ThemeBridge.h"

#include "Avatar.h"
#include "Elevation.h"
#include "FontRegistry.h"
#include "Glass.h"
#include "IconCatalogue.h"
#include "IconImageProvider.h"
#include "Layout.h"
#include "Motion.h"
#include "SystemAppearance.h"

#include <QQmlEngine>

#include <memory>

namespace vellumo::ui {

QColor toQColor(const Color& color)
{
    QColor result(color.red, color.green, color.blue);
    result.setAlphaF(static_cast<float>(color.opacity));
    return result;
}

namespace {

QVariantMap shadowMap(const Shadow& shadow)
{
    return {{"color", toQColor(shadow.color)}, {"radius", shadow.radius}, {"x", shadow.x}, {"y", shadow.y}};
}

int milliseconds(double seconds) { return static_cast<int>(seconds * 1000 + 0.5); }

QVariantMap animationMap(const std::optional<Motion::Animation>& animation)
{
    if (!animation) {
        return {{"runs", false}, {"duration", 0}};
    }
    return {{"runs", true},
            {"duration", milliseconds(animation->duration)},
            {"bezier", QVariantList{animation->curve.x1, animation->curve.y1, animation->curve.x2, animation->curve.y2, 1, 1}},
            {"linear", animation->curve == Motion::linearCurve},
            {"repeats", animation->repeats},
            {"autoreverses", animation->autoreverses}};
}

const TypeStyle& styleNamed(const QString& name)
{
    for (const auto& [styleName, style] : Typography::all()) {
        if (name == QLatin1String(styleName.data(), static_cast<qsizetype>(styleName.size()))) {
            return *style;
        }
    }
    return Typography::body;
}

} // namespace

ThemeBridge::ThemeBridge(QObject* parent) : QObject(parent), system_(new SystemAppearance(this))
{
    connect(system_, &SystemAppearance::changed, this, [this] {
        if (followsSystem_) {
            apply(system_->inputs());
        }
    });
    apply(system_->inputs());
}

ThemeBridge* ThemeBridge::create(QQmlEngine* engine, QJSEngine*)
{
    // Every control reads the theme, so the glyphs become drawable with it.
    IconImageProvider::install(*engine);
    return std::make_unique<ThemeBridge>().release(); // the engine owns the singleton
}

void ThemeBridge::apply(const SystemThemeInputs& inputs)
{
    Theme theme = Theme::make(inputs);
    if (!(theme == theme_)) {
        theme_ = std::move(theme);
        Q_EMIT changed();
    }
}

void ThemeBridge::setInputs(bool dark, bool increaseContrast, bool reduceTransparency, bool reduceMotion)
{
    followsSystem_ = false;
    apply({dark ? Appearance::dark : Appearance::light, {increaseContrast, reduceTransparency, reduceMotion}});
}

void ThemeBridge::followSystem()
{
    followsSystem_ = true;
    system_->refresh();
    apply(system_->inputs());
}

QVariantMap ThemeBridge::colors() const
{
    QVariantMap map;
    for (const auto& role : theme_.colors.roles()) {
        map.insert(QString::fromLatin1(role.name.data(), static_cast<qsizetype>(role.name.size())), toQColor(role.color));
    }
    QVariantList stops;
    for (const auto& stop : theme_.colors.canvasStops) {
        stops.append(QVariantMap{{"color", toQColor(stop.color)}, {"location", stop.location}});
    }
    map.insert("canvasStops", stops);
    return map;
}

QString ThemeBridge::appearance() const
{
    const auto text = toString(theme_.appearance);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QVariantMap ThemeBridge::elevation() const
{
    const Elevation& e = Elevation::of(theme_);
    return {{"tile", shadowMap(e.tile)},     {"card", shadowMap(e.card)},     {"raised", shadowMap(e.raised)},
            {"drag", shadowMap(e.drag)},     {"shell", shadowMap(e.shell)},   {"sheet", shadowMap(e.sheet)},
            {"accent", shadowMap(e.accent)}, {"amber", shadowMap(e.amber)},   {"none", shadowMap(Shadow::none())},
            {"haloInner", QVariantMap{{"width", e.haloInner.width}, {"color", toQColor(e.haloInner.color)}}},
            {"haloOuter", QVariantMap{{"width", e.haloOuter.width}, {"color", toQColor(e.haloOuter.color)}}}};
}

QVariantMap ThemeBridge::glass() const
{
    // Qt cannot blur what lies behind a window: every glass surface is drawn pinned.
    const Glass glass = Glass::make(1, theme_.appearance, theme_.increasedContrast);
    return {{"chrome", toQColor(glass.solidFill(Glass::Surface::chrome))},
            {"popover", toQColor(glass.solidFill(Glass::Surface::popover))},
            {"hud", toQColor(glass.solidFill(Glass::Surface::hud))},
            {"stroke", toQColor(glass.strokeColor())},
            {"highlight", toQColor(glass.highlight())},
            {"sheen", toQColor(glass.sheen())}};
}

QVariantMap ThemeBridge::motion() const
{
    const Motion motion{theme_.reduceMotion};
    return {{"instant", animationMap(motion.instant())}, {"fast", animationMap(motion.fast())},
            {"hover", animationMap(motion.hover())},     {"base", animationMap(motion.base())},
            {"slow", animationMap(motion.slow())},       {"snap", animationMap(motion.snap())},
            {"enter", animationMap(motion.enter())},     {"exit", animationMap(motion.exit())},
            {"pulse", animationMap(motion.pulse())},     {"breathe", animationMap(motion.breathe())},
            {"spin", animationMap(motion.spin())},       {"sweep", animationMap(motion.sweep())},
            {"pressScale", Motion::pressScale},          {"hoverLift", Motion::hoverLift},
            {"riseOffset", motion.reduceMotion ? 0.0 : Motion::riseOffset}};
}

QVariantMap ThemeBridge::spacing() const
{
    return {{"s0", Spacing::s0},   {"s2", Spacing::s2},   {"s4", Spacing::s4},   {"s6", Spacing::s6},
            {"s8", Spacing::s8},   {"s10", Spacing::s10}, {"s12", Spacing::s12}, {"s16", Spacing::s16},
            {"s20", Spacing::s20}, {"s24", Spacing::s24}, {"s28", Spacing::s28}, {"s32", Spacing::s32},
            {"s40", Spacing::s40}, {"s48", Spacing::s48}, {"s64", Spacing::s64},
            {"controlHeightSmall", Spacing::controlHeightSmall},
            {"controlHeightMedium", Spacing::controlHeightMedium},
            {"controlHeightLarge", Spacing::controlHeightLarge},
            {"windowMinWidth", Spacing::windowMinWidth}, {"windowMinHeight", Spacing::windowMinHeight},
            {"panelWidth", Spacing::panelWidth}, {"sidebarWidth", Spacing::sidebarWidth}};
}

QVariantMap ThemeBridge::radii() const
{
    return {{"r5", Radii::r5},   {"r6", Radii::r6},   {"r8", Radii::r8},   {"r10", Radii::r10},
            {"r12", Radii::r12}, {"r14", Radii::r14}, {"r16", Radii::r16}, {"r18", Radii::r18},
            {"r20", Radii::r20}, {"hairlineWidth", Radii::hairlineWidth}, {"strokeWidth", Radii::strokeWidth}};
}

bool ThemeBridge::fontsRegistered() const { return FontRegistry::isRegistered(); }

QFont ThemeBridge::font(const QString& style) const { return FontRegistry::font(styleNamed(style)); }

double ThemeBridge::lineSpacing(const QString& style) const { return styleNamed(style).lineSpacing; }

double ThemeBridge::glyphSize(const QString& name, double size) const
{
    return IconCatalogue::drawnSize(name.toStdString(), size);
}

bool ThemeBridge::glyphMirrors(const QString& name) const
{
    auto entry = IconCatalogue::named(name.toStdString());
    return entry && entry->mirrored;
}

bool ThemeBridge::isGlyph(const QString& name) const { return IconCatalogue::named(name.toStdString()).has_value(); }

} // namespace vellumo::ui

namespace vellumo::ui {

QString ThemeBridge::initials(const QString& name) const
{
    const std::string text = name.toStdString();
    return QString::fromStdString(Avatar::initials(text).value_or(std::string()));
}

QColor ThemeBridge::ringColor(const QString& ring) const
{
    return toQColor(Avatar::ringColor(Avatar::ringNamed(ring.toStdString()).value_or(Avatar::Ring::none), theme_.colors));
}

double ThemeBridge::ringWidth(const QString& ring) const
{
    return Avatar::ringWidth(Avatar::ringNamed(ring.toStdString()).value_or(Avatar::Ring::none));
}

} // namespace vellumo::ui
