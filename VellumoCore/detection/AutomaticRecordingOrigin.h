#pragma once

#include "detection/MeetingSource.h"

namespace vellumo {

// How the running recording was started: by detection for a source, or by the user.
struct AutomaticRecordingOrigin {
    enum class Kind { manual, automatic };
    Kind kind = Kind::manual;
    // Meaningful for an automatic origin only.
    MeetingSource source;

    static AutomaticRecordingOrigin automatic(MeetingSource s) { return {Kind::automatic, std::move(s)}; }
    static AutomaticRecordingOrigin manual() { return {}; }
    bool isAutomatic() const { return kind == Kind::automatic; }

    // Two automatic origins are equal when their sources have the same key.
    bool operator==(const AutomaticRecordingOrigin& other) const
    {
        return kind == other.kind && (kind == Kind::manual || source == other.source);
    }
};

} // namespace vellumo
