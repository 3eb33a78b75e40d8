#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo::ui {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
// Text styles of the desktop that a font follows when the user changes the text size.
enum class TextStyle { largeTitle, title, title2, headline, body, callout, subheadline, caption2 };

struct FontSpec {
    // A bundled face by name, or the system font in a weight.
    std::optional<std::string> bundledFace;
    FontWeight weight = FontWeight::regular;
    double size = 13;
    TextStyle relativeTo = TextStyle::body;
    bool operator==(const FontSpec&) const = default;
};

struct TypeStyle {
    FontSpec spec;
    double tracking = 0;
    double lineSpacing = 0;
    bool isTabular = false;
    bool isUppercased = false;
    bool operator==(const TypeStyle&) const = default;
};

// The fifteen text styles of the interface.
struct Typography {
    static const TypeStyle display, title, title2, titleSmall, headline, label, body, bodyRelaxed, control, caption,
        footnote, eyebrow, mono, monoStrong, clock;

    struct Named {
        std::string_view name;
        const TypeStyle* style;
    };
    static const std::array<Named, 15>& all();
};

// The glyph sizes that match the label and body text rows.
struct RowGlyph {
    static double titleSize() { return Typography::label.spec.size; }
    static double bodySize() { return Typography::body.spec.size; }
};

// How the interface's text follows the desktop's own text size. The styles are given for
// the desktop's default interface font (GNOME's, 11 pt at 96 dots per inch); on a desktop
// whose interface font is larger or smaller (its size, or its text scaling, changed), every
// style (bundled faces too) scales by the same factor, so the ratios between styles hold.
// Without a desktop font (tests, headless runs) nothing scales.
struct TextSizing {
    static constexpr double referenceDesktopPoints = 11;
    static constexpr double smallestFactor = 0.75;
    static constexpr double largestFactor = 2.5;
    // The desktop font's size in pixels, when the desktop gives one.
    static double factor(std::optional<double> desktopPixelSize);
    // The size in pixels of the general font Qt's platform theme gives (a point size, or a
    // pixel size when no point size is set), or nothing when the theme gave none of its own:
    // Qt's fallback, "Sans Serif" at 9 pt, is what a desktop without a theme plugin gets.
    static std::optional<double> platformPixels(std::string_view family, double points, int pixels);
    // The style's size under a factor, to a whole pixel and never below 1.
    static int pixelSize(const TypeStyle& style, double factor);

    // A desktop font named the way GNOME's settings name it ("Cantarell 11"): the family
    // and the size in points; nothing when the name carries no size.
    struct DesktopFont {
        std::string family;
        double points = 0;
        bool operator==(const DesktopFont&) const = default;
    };
    static std::optional<DesktopFont> parseFontName(std::string_view name);
    // Points at the desktop's 96 dots per inch, times its text scaling.
    static double pixels(double points, double textScaling);
};

// The seven bundled faces and how a failure to register them is reported.
struct FontRegistration {
    static constexpr std::array<std::string_view, 7> faces{"Poppins-Light",    "Poppins-Regular", "Poppins-Medium",
                                                           "Poppins-SemiBold", "Poppins-Bold",    "RobotoMono-Regular",
                                                           "RobotoMono-Medium"};
    struct FaceFailure {
        std::string fileName;
        std::string reason;
        bool operator==(const FaceFailure&) const = default;
    };
    static std::optional<std::string> failureMessage(const std::vector<FaceFailure>& failures);
};

} // namespace vellumo::ui
