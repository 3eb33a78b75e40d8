// Coalesces and presents a three-hour, two-track transcript, and times what the
// meeting page does on every playhead move. Prints the figures; asserts nothing.
#include "sessions/Transcript.h"
#include "sessions/TranscriptCoalescer.h"
#include "meeting/TranscriptPlayhead.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

using namespace vellumo;
using Clock = std::chrono::steady_clock;

namespace {

// Builds two random tracks, coalesces and merges them into lines, then times playhead and focus
// lookups on those lines. A single seeded generator feeds the tracks, the playhead positions and
// the focus times in turn, so adding or moving a draw changes all the input that follows. Lookup
// results are summed into a checksum that is printed at the end, which keeps the compiler from
// dropping the calls being timed.
const char* const vocabulary[] = {"we", "should", "look", "at", "the", "numbers", "again", "before", "Friday",
                                  "I", "think", "that", "works", "for", "me", "maybe", "Dr.", "Smith", "can", "help"};

// One track of recognised stretches, a few words each, with pauses and sentence ends.
std::vector<TranscriptSegment> track(std::mt19937& random, double seconds, int count, std::vector<double>& boundaries)
{
    std::vector<TranscriptSegment> segments;
    std::uniform_int_distribution<int> wordCount(2, 9);
    // The upper bound is inclusive, hence the minus one.
    std::uniform_int_distribution<int> word(0, std::size(vocabulary) - 1);
    std::uniform_real_distribution<double> unit(0, 1);
    // For the three-hour meeting, 10800 s over 3000 stretches gives a step of 3.6 s.
    double step = seconds / count;
    double t = 0;
    for (int i = 0; i < count; ++i) {
        TranscriptSegment s;
        s.start = t;
        // A stretch fills 55 to 95 % of its step, so stretches never overlap and are already in
        // time order. With a 3.6 s step the pause after each is between 0.18 and 1.62 s.
        s.end = t + step * (0.55 + 0.4 * unit(random));
        int n = wordCount(random);
        for (int w = 0; w < n; ++w) s.text += (w ? " " : "") + std::string(vocabulary[word(random)]);
        if (unit(random) < 0.3) s.text += ".";
        s.confidence = static_cast<float>(0.5 + 0.5 * unit(random));
        // The minimum stays below 0.3 while the confidence above starts at 0.5, so the pair is
        // always consistent.
        s.minConfidence = static_cast<float>(0.3 * unit(random));
        segments.push_back(std::move(s));
        // At 99 % of the step the boundary falls in the pause, after the latest possible end at 95
        // %. About one stretch in twenty gets one, and they are added in ascending order.
        if (unit(random) < 0.05) boundaries.push_back(t + step * 0.99);
        t += step;
    }
    return segments;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main()
{
    constexpr double meetingSeconds = 3 * 3600;
    constexpr int segmentsPerTrack = 3000;
    // The fixed seed repeats the same input from run to run, though the distributions may give
    // other values with another standard library.
    std::mt19937 random(7);
    std::vector<double> micBoundaries, systemBoundaries;
    auto mic = track(random, meetingSeconds, segmentsPerTrack, micBoundaries);
    auto system = track(random, meetingSeconds, segmentsPerTrack, systemBoundaries);

    // Coalescing and merging, as the transcription coordinator does once per job.
    std::vector<double> runs;
    std::vector<Transcript::Segment> lines;
    for (int run = 0; run < 7; ++run) {
        auto start = Clock::now();
        auto micLines = TranscriptCoalescer::coalesce(mic, micBoundaries);
        auto systemLines = TranscriptCoalescer::coalesce(system, systemBoundaries);
        // Each run starts from the same unchanged tracks, and the lines of the last run are the
        // ones used by the lookups below.
        lines = TrackTranscript::merge({TrackTranscript(0, "me", micLines), TrackTranscript(180, "S1", systemLines)});
        runs.push_back(millisecondsSince(start));
    }
    // Sorting seven times puts the median at index 3 and the fastest at the front.
    std::sort(runs.begin(), runs.end());
    fmt::print("input: {} recognised segments over {:.0f} s on 2 tracks\n", 2 * segmentsPerTrack, meetingSeconds);
    fmt::print("coalesce + merge: {} lines, median {:.2f} ms, best {:.2f} ms (7 runs)\n", lines.size(),
               runs[runs.size() / 2], runs.front());

    // One playhead move: the line under the playhead, its highlight span and the progress bar.
    constexpr int moves = 200'000;
    std::uniform_real_distribution<double> position(0, meetingSeconds);
    std::vector<double> times(moves);
    // Positions are drawn beforehand so that random number generation stays out of the move
    // timings.
    for (double& t : times) t = position(random);
    std::vector<double> perMove;
    // Reserving avoids reallocations while the total is being measured.
    perMove.reserve(moves);
    std::size_t checksum = 0;
    auto total = Clock::now();
    for (double t : times) {
        auto start = Clock::now();
        auto index = TranscriptPlayhead::lineIndex(lines, t);
        // A position may have no line, in which case only the lookup is timed.
        if (index) {
            const auto& line = lines[*index];
            auto span = TranscriptHighlightTiming::span(static_cast<std::int64_t>(*index), lines);
            double progress = TranscriptPlayhead::lineProgress(t, line.startMs / 1000.0, line.endMs / 1000.0, meetingSeconds);
            double remaining = TranscriptPlayhead::lineRemaining(t, line.startMs / 1000.0, line.endMs / 1000.0, meetingSeconds);
            checksum += *index + static_cast<std::size_t>(span.start + progress + remaining);
        }
        perMove.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // Taken before the sort. The total also covers the clock reads and the storing of each time,
    // so the mean printed from it includes overhead that the percentiles largely leave out.
    double totalMs = millisecondsSince(total);
    std::sort(perMove.begin(), perMove.end());
    // Multiplying by 1000 turns milliseconds into microseconds: 20 ms over 200,000 moves is 0.1
    // us. The 99th percentile is element 198,000 of the sorted times.
    fmt::print("playhead move ({} moves): mean {:.3f} us, p50 {:.3f} us, p99 {:.3f} us, max {:.3f} us (frame budget 16000 us)\n",
               moves, totalMs * 1000 / moves, perMove[moves / 2], perMove[moves * 99 / 100], perMove.back());

    // A focus request (search hit or citation) scans the lines.
    auto focusStart = Clock::now();
    constexpr int focuses = 2000;
    for (int i = 0; i < focuses; ++i) {
        // Each time is drawn inside the timed loop, so the mean includes a small cost for the
        // generator.
        auto ms = static_cast<std::int64_t>(position(random) * 1000);
        // A request that finds no line adds 0 to the checksum.
        checksum += TranscriptPlayhead::lineIndexFor(ms, std::string("S1"), lines).value_or(0);
    }
    fmt::print("focus request: mean {:.3f} us\n", millisecondsSince(focusStart) * 1000 / focuses);
    fmt::print("(checksum {})\n", checksum);
    return 0;
}
