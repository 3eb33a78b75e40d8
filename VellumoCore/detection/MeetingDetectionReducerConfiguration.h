#pragma once

#include <chrono>

namespace vellumo {

// The reducer's timings; the defaults are the application's values.
struct MeetingDetectionReducerConfiguration {
    std::chrono::duration<double> startDebounce{3.0};
    std::chrono::duration<double> stopGrace{20.0};
    int minimumStartSamples = 3;
    std::chrono::duration<double> maximumSampleGap{3.0};
    int unhealthyFailureThreshold = 60;

    bool operator==(const MeetingDetectionReducerConfiguration&) const = default;
};

} // namespace vellumo
