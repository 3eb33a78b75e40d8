/*
 * Turns the facts about an installation into the property map sent for its person, sanitising the
 * free-form texts and reducing the meeting count to a coarse range.
 */
#include "analytics/AnalyticsPersonProperties.h"

namespace vellumo {

// Upper bounds are inclusive and tested in rising order: 5 gives "1-5", 6 gives "6-20", 100 gives
// "21-100" and 101 gives "100+". Negative counts fall into "0".
std::string AnalyticsPersonProperties::meetingsBucket(std::int64_t count)
{
    if (count <= 0) return "0";
    if (count <= 5) return "1-5";
    if (count <= 20) return "6-20";
    if (count <= 100) return "21-100";
    return "100+";
}

// The three version and locale strings are sanitised here; the engine and channel arrive as tokens
// and are passed on unchanged.
AnalyticsProperties AnalyticsPersonProperties::build(const Inputs& in)
{
    using P = AnalyticsProperty;
    return {
        {"app_version", P::token(AnalyticsToken::fromText(in.appVersion))},
        {"os_version", P::token(AnalyticsToken::fromText(in.osVersion))},
        {"locale", P::token(AnalyticsToken::fromText(in.locale))},
        {"transcription_engine", P::token(in.transcriptionEngine)},
        {"speaker_id_enabled", P::boolean(in.speakerIdEnabled)},
        {"mcp_enabled", P::boolean(in.mcpEnabled)},
        {"auto_detection_enabled", P::boolean(in.autoDetectionEnabled)},
        {"models_downloaded", P::boolean(in.modelsDownloaded)},
        // The bucket text contains "+", which sanitising would drop: it is ours, taken as written.
        {"meetings_total", P::token(AnalyticsToken::literal(meetingsBucket(in.meetingsTotal)))},
        {"channel", P::token(in.channel)},
    };
}

} // namespace vellumo
