#include "qml/ThemeBridge.h"

#include "qml/FontRegistry.h"
#include "qml/IconImageProvider.h"
#include "qml/SystemAppearance.h"
#include "tokens/Avatar.h"
#include "tokens/Elevation.h"
#include "tokens/IconCatalogue.h"
#include "tokens/Motion.h"

#include <QGuiApplication>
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

// The desktop's interface font in pixels: the general font of Qt's platform theme (GNOME's
// and KDE's themes carry the desktop's font size and text scaling into it), else GNOME's
// interface font through the desktop portal, as its settings name it. Without either
// (headless runs, the tests, desktops without a theme plugin or portal) the styles keep
// their own sizes and the default family.
struct DesktopFontChoice {
    QString family;
    double pixels = 0;
};

std::optional<DesktopFontChoice> desktopFont()
{
    const QFont platform = QGuiApplication::font();
    if (const auto pixels = TextSizing::platformPixels(platform.family().toStdString(), platform.pointSizeF(),
                                                       platform.pixelSize()))
        return DesktopFontChoice{platform.family(), *pixels};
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
    // Read once: the desktop's font rarely changes while the program runs, and every style
    // must agree on the factor.
    if (const auto font = desktopFont()) {
        desktopFamily_ = font->family;
        textFactor_ = TextSizing::factor(font->pixels);
    }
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
    // Styles in the system font take the desktop's own face.
    if (!desktopFamily_.isEmpty() && !style.spec.bundledFace)
        font.setFamilies({desktopFamily_});
    font.setPixelSize(TextSizing::pixelSize(style, textFactor_));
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

QUrl ThemeBridge::glyphSource(const QString& name, const QColor& color) const
{
    if (!isGlyph(name)) return {};
    const QString tint = color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    return QUrl(QStringLiteral("image://%1/%2/%3").arg(QLatin1String(IconImageProvider::providerName), name, tint));
}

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
