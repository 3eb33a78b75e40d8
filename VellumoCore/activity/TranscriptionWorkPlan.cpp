#include "activity/TranscriptionWorkPlan.h"

#include <algorithm>

namespace vellumo {

TranscriptionWorkPlan::TranscriptionWorkPlan(const std::vector<Track>& tracks)
{
    std::vector<double> weights;
    const int count = static_cast<int>(tracks.size());
    for (int i = 0; i < count; ++i) {
        const Track& track = tracks[static_cast<std::size_t>(i)];
        if (track.diarized) {
            units.push_back({Unit::Diarize{track.file}, 0});
            weights.push_back(track.seconds * diarizeWeight);
        }
        units.push_back({Unit::Transcribe{track.file, i + 1, count}, 0});
        weights.push_back(track.seconds);
    }
    double total = 0;
    for (double w : weights) total += w;
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Without any known length every unit counts the same.
        units[i].share = total > 0 ? weights[i] / total : 1.0 / static_cast<double>(units.size());
    }
}

double TranscriptionWorkPlan::progress(long long index, double fraction) const
{
    const auto count = static_cast<long long>(units.size());
    if (count == 0 || index >= count) return 1;
    double done = 0;
    for (long long i = 0; i < index; ++i) done += units[static_cast<std::size_t>(i)].share;
    double x = std::clamp(fraction, 0.0, 1.0);
    if (!(x == x)) x = 0;  // not a number
    done += x * units[static_cast<std::size_t>(std::max(index, 0LL))].share;
    return std::clamp(done, 0.0, 1.0);
}

} // namespace vellumo
