/*
 * Declares the inputs and the conversion that describe an installation as analytics properties.
 */
#pragma once

#include "analytics/AnalyticsProperty.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vellumo {

// The properties of the anonymous person (this installation).
struct AnalyticsPersonProperties {
    struct Inputs {
        std::string appVersion;
        std::string osVersion;
        std::string locale;
        // Already a token, so whoever fills it in decides whether it is sanitised; `build` does
        // not do it again.
        AnalyticsToken transcriptionEngine;
        bool speakerIdEnabled = false;
        bool mcpEnabled = false;
        bool autoDetectionEnabled = false;
        bool modelsDownloaded = false;
        // The exact count stays here: only its bucket goes into the properties.
        std::int64_t meetingsTotal = 0;
        AnalyticsToken channel;
    };

    static AnalyticsProperties build(const Inputs& inputs);
    // "0", "1-5", "6-20", "21-100" or "100+".
    static std::string meetingsBucket(std::int64_t count);
};

} // namespace vellumo
