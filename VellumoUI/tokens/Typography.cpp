#include "tokens/Typography.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vellumo::ui {

namespace {

TypeStyle brand(const char* face, double size, TextStyle relativeTo, double tracking, double lineSpacing,
                bool tabular = false)
{
    return {{std::string(face), FontWeight::regular, size, relativeTo}, tracking, lineSpacing, tabular, false};
}

TypeStyle system(FontWeight weight, double size, TextStyle relativeTo, double tracking, double lineSpacing,
                 bool uppercased = false)
{
    return {{std::nullopt, weight, size, relativeTo}, tracking, lineSpacing, false, uppercased};
}

} // namespace

const TypeStyle Typography::display = brand("Poppins-SemiBold", 32, TextStyle::largeTitle, -0.64, 4.8);
const TypeStyle Typography::title = brand("Poppins-SemiBold", 24, TextStyle::title, -0.48, 3.6);
const TypeStyle Typography::title2 = brand("Poppins-SemiBold", 20, TextStyle::title2, -0.4, 7);
const TypeStyle Typography::titleSmall = brand("Poppins-SemiBold", 13, TextStyle::headline, 0, 4.55);
const TypeStyle Typography::headline = system(FontWeight::medium, 13, TextStyle::headline, 0, 4.55);
const TypeStyle Typography::label = system(FontWeight::medium, 13, TextStyle::headline, 0, 4.55);
const TypeStyle Typography::body = system(FontWeight::regular, 13, TextStyle::body, 0, 4.55);
const TypeStyle Typography::bodyRelaxed = system(FontWeight::regular, 13, TextStyle::body, 0, 5.85);
const TypeStyle Typography::control = system(FontWeight::medium, 13, TextStyle::body, 0, 0);
const TypeStyle Typography::caption = system(FontWeight::regular, 11, TextStyle::subheadline, 0, 3.85);
const TypeStyle Typography::footnote = system(FontWeight::regular, 10, TextStyle::caption2, 0, 3.5);
const TypeStyle Typography::eyebrow = system(FontWeight::semibold, 10, TextStyle::caption2, 0.8, 3.5, true);
const TypeStyle Typography::mono = brand("RobotoMono-Regular", 11, TextStyle::subheadline, 0, 3.85, true);
const TypeStyle Typography::monoStrong = brand("RobotoMono-Medium", 12, TextStyle::callout, 0, 0, true);
const TypeStyle Typography::clock = brand("Poppins-Light", 48, TextStyle::largeTitle, 0, 0, true);

const std::array<Typography::Named, 15>& Typography::all()
{
    static const std::array<Named, 15> styles{{
        {"display", &display},   {"title", &title},           {"title2", &title2},     {"titleSmall", &titleSmall},
        {"headline", &headline}, {"label", &label},           {"body", &body},         {"bodyRelaxed", &bodyRelaxed},
        {"control", &control},   {"caption", &caption},       {"footnote", &footnote}, {"eyebrow", &eyebrow},
        {"mono", &mono},         {"monoStrong", &monoStrong}, {"clock", &clock},
    }};
    return styles;
}

double TextSizing::factor(std::optional<double> desktopPixelSize)
{
    if (!desktopPixelSize || !(*desktopPixelSize > 0) || !std::isfinite(*desktopPixelSize))
        return 1;
    return std::clamp(*desktopPixelSize / pixels(referenceDesktopPoints, 1), smallestFactor, largestFactor);
}

std::optional<double> TextSizing::platformPixels(std::string_view family, double points, int pixels)
{
    if (family == "Sans Serif" && points == 9)
        return std::nullopt;
    if (points > 0 && std::isfinite(points))
        return TextSizing::pixels(points, 1);
    if (pixels > 0)
        return pixels;
    return std::nullopt;
}

int TextSizing::pixelSize(const TypeStyle& style, double factor)
{
    return std::max(1, static_cast<int>(std::lround(style.spec.size * factor)));
}

std::optional<TextSizing::DesktopFont> TextSizing::parseFontName(std::string_view name)
{
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    const std::size_t space = name.rfind(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string size(name.substr(space + 1));
    char* end = nullptr;
    const double points = std::strtod(size.c_str(), &end);
    if (size.empty() || end != size.c_str() + size.size() || !(points > 0) || !std::isfinite(points))
        return std::nullopt;
    std::string_view family = name.substr(0, space);
    while (!family.empty() && family.back() == ' ')
        family.remove_suffix(1);
    if (family.empty())
        return std::nullopt;
    return DesktopFont{std::string(family), points};
}

double TextSizing::pixels(double points, double textScaling)
{
    const double scaling = textScaling > 0 && std::isfinite(textScaling) ? textScaling : 1;
    return points * 96.0 / 72.0 * scaling;
}

std::optional<std::string> FontRegistration::failureMessage(const std::vector<FaceFailure>& failures)
{
    if (failures.empty()) {
        return std::nullopt;
    }
    std::string message = std::to_string(failures.size()) + " of " + std::to_string(faces.size()) +
                          " bundled font face(s) failed to register and will fall back to the system font: ";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (i > 0) {
            message += ", ";
        }
        message += failures[i].fileName + " (" + failures[i].reason + ")";
    }
    return message;
}

} // namespace vellumo::ui
