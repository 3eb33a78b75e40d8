#include "qml/ThemeBridge.h"

#include "qml/FontRegistry.h"
#include "qml/IconImageProvider.h"
#include "qml/SystemAppearance.h"
#include "tokens/Avatar.h"
#include "tokens/Elevation.h"
#include "tokens/IconCatalogue.h"
#include "tokens/Motion.h"

#include <QQmlEngine>

#include <memory>

namespace vellumo::ui {

namespace {

const TypeStyle& styleNamed(const QString& name)
{
    for (const auto& [styleName, style] : Typography::all()) {
        if (name == QLatin1String(styleName.data(), static_cast<qsizetype>(styleName.size()))) {
            return *style;
        }
    }
    return Typography::body;
}

// The desktop's interface font, as its settings name it (GNOME's interface font through
// the desktop portal), in pixels. Without a portal or the setting (headless runs, the
// tests, other desktops) the styles keep their own sizes and the default family.
struct DesktopFontChoice {
    QString family;
    double pixels = 0;
};

std::optional<DesktopFontChoice> desktopFont()
{
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    const auto name = SystemAppearance::readPortalSetting(gnome, QStringLiteral("font-name"));
    if (!name)
        return std::nullopt;
    const auto parsed = TextSizing::parseFontName(name->toString().toStdString());
    if (!parsed)
        return std::nullopt;
    double scaling = 1;
    if (const auto factor = SystemAppearance::readPortalSetting(gnome, QStringLiteral("text-scaling-factor")))
        scaling = factor->toDouble();
    return DesktopFontChoice{QString::fromStdString(parsed->family), TextSizing::pixels(parsed->points, scaling)};
}

// Read once: the desktop's font rarely changes while the program runs, and every style
// must agree on the factor.
struct DesktopText {
    std::optional<DesktopFontChoice> font;
    double factor = 1;
};

const DesktopText& desktopText()
{
    static const DesktopText text = [] {
        DesktopText out;
        out.font = desktopFont();
        if (out.font)
            out.factor = TextSizing::factor(out.font->pixels);
        return out;
    }();
    return text;
}

} // namespace

ThemeBridge::ThemeBridge(QObject* parent)
    : QObject(parent),
      colors_(new ThemeColors(this)),
      elevation_(new ThemeElevation(this)),
      glass_(new ThemeGlass(this)),
      motion_(new ThemeMotion(this)),
      spacing_(new ThemeSpacing(this)),
      radii_(new ThemeRadii(this)),
      system_(new SystemAppearance(this))
{
    setGroups();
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
        setGroups();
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

QString ThemeBridge::appearance() const
{
    const auto text = toString(theme_.appearance);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void ThemeBridge::setGroups()
{
    colors_->set(theme_.colors);
    elevation_->set(Elevation::of(theme_));
    glass_->set(theme_);
    motion_->set(Motion{theme_.reduceMotion});
}

bool ThemeBridge::fontsRegistered() const { return FontRegistry::isRegistered(); }

QFont ThemeBridge::font(const QString& name) const
{
    const TypeStyle& style = styleNamed(name);
    QFont font = FontRegistry::font(style);
    const DesktopText& desktop = desktopText();
    // Styles in the system font take the desktop's own face.
    if (desktop.font && !style.spec.bundledFace)
        font.setFamilies({desktop.font->family});
    font.setPixelSize(TextSizing::pixelSize(style, desktop.factor));
    return font;
}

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
