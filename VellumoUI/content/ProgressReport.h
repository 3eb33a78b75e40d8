#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a running background job reports, and the texts every progress view shares.
namespace vellumo::ui {

// A background job of one meeting as the progress views see it: which pipeline runs it,
// its stage, and the label and detail texts the pipeline gives for that stage.
struct JobActivity {
    enum class Pipeline { transcription, review, summary, semanticIndex };
    enum class Stage {
        queued,
        diarizing,
        transcribing,
        reviewing,
        summarizingChunk,
        preparingModel,
        reducing,
        indexing,
        waitingForPower
    };
    Pipeline pipeline = Pipeline::transcription;
    Stage stage = Stage::queued;
    // The two numbers of a chunked summary stage: the part being summarised and the total.
    std::int64_t part = 0;
    std::int64_t partCount = 0;
    std::string label;
    std::optional<std::string> detail;
    std::optional<double> fraction; // as the pipeline reports it, not clamped
    bool operator==(const JobActivity&) const = default;
};

struct ProgressReport {
    std::string label;
    std::optional<std::string> detail;
    std::optional<double> fraction; // stored as received; only the displays clamp it
    std::string machineDescription;
    bool operator==(const ProgressReport&) const = default;

    static ProgressReport fromActivity(const JobActivity& activity);
    // A model download: its title, the download's own fraction and detail.
    static ProgressReport download(std::string title, std::optional<double> fraction, std::optional<std::string> detail);
    // Who reported a pipeline's job: the attribution filled with the job's fixed name.
    static std::string attribution(JobActivity::Pipeline pipeline);

    // The whole percent of a fraction, 0 to 100, halves away from zero; not a number and
    // anything below 0 give 0.
    static int wholePercent(double fraction);
    // The whole percent as the locale writes a percentage, without fraction digits; the
    // user's current locale when no tag is given.
    static std::string percentText(double fraction, const std::optional<std::string>& localeTag = std::nullopt);
    // The label with the plain percent ("42%") or, without a fraction, the detail.
    std::string compactLine() const;
};

// The texts of a titled inline progress block.
struct ProgressTexts {
    std::string title;
    std::optional<std::string> detail;
    bool operator==(const ProgressTexts&) const = default;
};

namespace ProgressInline {
// The title and detail that describe a summary job, by its stage alone.
ProgressTexts summaryTexts(const JobActivity& activity);
// The cancel button's accessibility label: the job's own label in lower case.
std::string cancelLabel(const std::string& activityLabel);
} // namespace ProgressInline

namespace ProgressBarGeometry {
constexpr double sweepShare = 0.32;
// The share of the track the fill covers: the fraction clamped to 0...1, not a number 0.
double fillShare(double fraction);
// Where the sweep segment's leading edge stands: travelling from -0.32 to 1 track
// widths as the phase runs from 0 to 1, or still in the middle under reduced motion.
double sweepOffset(double trackWidth, double phase, bool reduceMotion);
} // namespace ProgressBarGeometry

} // namespace vellumo::ui
