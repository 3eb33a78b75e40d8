/*
 * Turns job activities and model downloads into one report shape, and supplies the texts and bar
 * geometry for showing progress. Fractions pass through the report unclamped, so the helpers that
 * show them clamp for themselves: both percent texts go through wholePercent, and the bar's fill
 * through fillShare. The sweep takes no fraction, only a phase.
 */
#include "content/ProgressReport.h"

#include "copy/ComponentCopy.h"

#include "Strings.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vellumo::ui {

ProgressReport ProgressReport::fromActivity(const JobActivity& activity)
{
    return {activity.label, activity.detail, activity.fraction, attribution(activity.pipeline)};
}

ProgressReport ProgressReport::download(std::string title, std::optional<double> fraction,
                                        std::optional<std::string> detail)
{
    return {std::move(title), std::move(detail), fraction, MachineAttributionCopy::modelDownloadReported()};
}

std::string ProgressReport::attribution(JobActivity::Pipeline pipeline)
{
    // Fixed job names, filled into the localised attribution as they are.
    switch (pipeline) {
    case JobActivity::Pipeline::transcription: return MachineAttributionCopy::namedJobReported("transcription");
    case JobActivity::Pipeline::review: return MachineAttributionCopy::namedJobReported("review");
    case JobActivity::Pipeline::summary: return MachineAttributionCopy::namedJobReported("summary");
    case JobActivity::Pipeline::semanticIndex: return MachineAttributionCopy::namedJobReported("indexing");
    }
    return MachineAttributionCopy::namedJobReported("transcription");
}

int ProgressReport::wholePercent(double fraction)
{
    // Negated because NaN fails every comparison: a plain test for below zero would let it through
    // to lround.
    if (!(fraction >= 0))
        return 0;
    // Capping before the conversion keeps huge or infinite fractions within int: 1.7 gives 100,
    // and 0.125 gives 12.5, rounded to 13.
    return static_cast<int>(std::lround(std::min(fraction, 1.0) * 100));
}

std::string ProgressReport::percentText(double fraction, const std::optional<std::string>& localeTag)
{
    const int percent = wholePercent(fraction);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        localeTag ? icu::Locale::forLanguageTag(*localeTag, status) : icu::Locale::getDefault();
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(locale, status));
    // Both ICU calls share one status, so this single test catches a bad tag as well as a failed
    // formatter; the plain number with a percent sign then stands in.
    if (U_FAILURE(status) || !format)
        return std::to_string(percent) + "%";
    format->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    // The percent format multiplies by 100 itself, so 42 goes in as 0.42. Passing the rounded
    // percent rather than the raw fraction keeps this number equal to the one in compactLine, as
    // ICU rounds halves to even by default.
    format->format(percent / 100.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string ProgressReport::compactLine() const
{
    // A fraction wins over the detail when both are set.
    if (fraction)
        return label + " \u00B7 " + std::to_string(wholePercent(*fraction)) + "%";
    if (detail)
        return label + " \u00B7 " + *detail;
    return label;
}

namespace ProgressInline {

ProgressTexts summaryTexts(const JobActivity& activity)
{
    switch (activity.stage) {
    case JobActivity::Stage::summarizingChunk:
        return {ProgressCopy::summarising(), ProgressCopy::summaryPart(activity.part, activity.partCount)};
    case JobActivity::Stage::reducing: return {ProgressCopy::summarising(), ProgressCopy::summaryFinal()};
    // Every other stage gets the title alone; the activity's own label and detail are not used.
    default: return {ProgressCopy::summarising(), std::nullopt};
    }
}

std::string cancelLabel(const std::string& activityLabel)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(Strings::formattingLocale(), status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(activityLabel);
    text.toLower(U_SUCCESS(status) ? locale : icu::Locale::getRoot());
    std::string lowered;
    text.toUTF8String(lowered);
    return ProgressCopy::cancel(lowered);
}

} // namespace ProgressInline

namespace ProgressBarGeometry {

double fillShare(double fraction)
{
    if (!(fraction >= 0))
        return 0;
    return std::min(fraction, 1.0);
}

double sweepOffset(double trackWidth, double phase, bool reduceMotion)
{
    if (reduceMotion)
        return (1 - sweepShare) / 2 * trackWidth;
    // The segment starts fully before the track and ends fully past it: on a track 100 wide, phase
    // 0 gives -32, phase 0.5 gives 34 and phase 1 gives 100. Reduced motion rests at that same 34.
    return trackWidth * ((1 + sweepShare) * phase - sweepShare);
}

} // namespace ProgressBarGeometry

} // namespace vellumo::ui
