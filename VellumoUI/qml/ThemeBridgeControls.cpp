#include "qml/ThemeBridge.h"

#include "copy/AccessibilityCopy.h"
#include "tokens/ControlGeometry.h"
#include "tokens/FocusRing.h"

#include <QLocale>

#include <cmath>

// The control measures and decisions QML reads through `Theme`.
namespace vellumo::ui {

namespace {

std::vector<double> doubles(const QVariantList& list)
{
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant& value : list)
        values.push_back(value.toDouble());
    return values;
}

QVariantList variants(const std::vector<double>& values)
{
    QVariantList list;
    for (const double value : values)
        list.push_back(value);
    return list;
}

QString ruleName(SegmentedGeometry::Rule rule)
{
    switch (rule) {
    case SegmentedGeometry::Rule::natural:
        return QStringLiteral("natural");
    case SegmentedGeometry::Rule::equal:
        return QStringLiteral("equal");
    case SegmentedGeometry::Rule::shrinking:
        return QStringLiteral("shrinking");
    }
    return QStringLiteral("natural");
}

SegmentedGeometry::Rule ruleNamed(const QString& name)
{
    if (name == QLatin1String("equal"))
        return SegmentedGeometry::Rule::equal;
    if (name == QLatin1String("shrinking"))
        return SegmentedGeometry::Rule::shrinking;
    return SegmentedGeometry::Rule::natural;
}

Color fromQColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return {static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
            static_cast<std::uint8_t>(rgb.blue()), rgb.alphaF()};
}

} // namespace

QVariantMap ThemeBridge::focusBands(const QColor& face, const QColor& background) const
{
    const auto bands = FocusRing::bands(fromQColor(face), fromQColor(background));
    return {{QStringLiteral("inner"), toQColor(bands.inner)}, {QStringLiteral("outer"), toQColor(bands.outer)},
            {QStringLiteral("innerWidth"), FocusRing::innerWidth}, {QStringLiteral("outerWidth"), FocusRing::outerWidth}};
}

QVariantMap ThemeBridge::segmentedSize(const QString& name) const
{
    const auto size = SegmentedGeometry::sizeNamed(name.toStdString());
    if (!size)
        return {};
    const SegmentedSizeSpec spec = SegmentedGeometry::spec(*size);
    return {{"segmentHeight", spec.segmentHeight},
            {"trackHeight", spec.trackHeight},
            {"labelStyle", QString::fromLatin1(spec.labelStyle)},
            {"glyphSize", spec.glyphSize}};
}

double ThemeBridge::segmentWidth(int count, double totalWidth) const { return SegmentedGeometry::segmentWidth(count, totalWidth); }
double ThemeBridge::badgeWidth(double numberWidth) const { return SegmentedGeometry::badgeWidth(numberWidth); }
double ThemeBridge::contentWidth(double glyphSize, double labelWidth, double badgeWidth) const
{
    return SegmentedGeometry::contentWidth(glyphSize, labelWidth, badgeWidth);
}
double ThemeBridge::trackWidth(const QVariantList& segmentWidths) const
{
    return SegmentedGeometry::trackWidth(doubles(segmentWidths));
}

QVariantList ThemeBridge::segmentedLayouts(double minWidth, int itemCount) const
{
    QVariantList layouts;
    const std::optional<double> minimum = minWidth >= 0 ? std::optional<double>(minWidth) : std::nullopt;
    for (const auto& layout : SegmentedGeometry::candidates(minimum, itemCount))
        layouts.push_back(QVariantMap{{"showsIcons", layout.showsIcons}, {"rule", ruleName(layout.rule)}, {"equalWidth", layout.equalWidth}});
    return layouts;
}

QVariantList ThemeBridge::segmentWidths(const QVariantMap& layout, const QVariantList& contentWidths) const
{
    const SegmentedGeometry::Layout candidate{layout.value("showsIcons").toBool(), ruleNamed(layout.value("rule").toString()),
                                              layout.value("equalWidth").toDouble()};
    return variants(SegmentedGeometry::segmentWidths(candidate, doubles(contentWidths)));
}

int ThemeBridge::chosenLayout(const QVariantList& idealWidths, double offeredWidth) const
{
    return static_cast<int>(SegmentedGeometry::chosenLayout(doubles(idealWidths), offeredWidth));
}

QString ThemeBridge::segmentAccessibilityLabel(const QString& label, const QVariant& count) const
{
    if (!count.isValid() || count.isNull())
        return label;
    return QString::fromStdString(AccessibilityCopy::labelCount(label.toStdString(), count.toLongLong()));
}

QString ThemeBridge::countText(qint64 count) const { return QLocale().toString(count); }

double ThemeBridge::selectListWidth(double fixedWidth, double measuredWidth, bool anyDetail) const
{
    const std::optional<double> fixed = fixedWidth >= 0 ? std::optional<double>(fixedWidth) : std::nullopt;
    return SelectGeometry::listWidth(fixed, measuredWidth, anyDetail);
}
double ThemeBridge::selectListHeight(int optionCount) const { return SelectGeometry::listHeight(optionCount); }

double ThemeBridge::shimmerBandWidth(double contentWidth) const { return ShimmerGeometry::bandWidth(contentWidth); }
double ThemeBridge::shimmerBandOffset(double phase, double contentWidth) const
{
    return ShimmerGeometry::bandOffset(phase, contentWidth);
}
double ThemeBridge::shimmerPeriod() const { return ShimmerGeometry::period; }

bool ThemeBridge::inlineCommits(const QString& text, const QString& anchor) const
{
    return InlineEdit::commit(text.toStdString(), anchor.toStdString()).has_value();
}

QString ThemeBridge::inlineCommitText(const QString& text, const QString& anchor) const
{
    const std::optional<std::string> committed = InlineEdit::commit(text.toStdString(), anchor.toStdString());
    return committed ? QString::fromStdString(*committed) : QString();
}

} // namespace vellumo::ui
