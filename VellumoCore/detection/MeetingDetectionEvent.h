#pragma once

#include "detection/MeetingSource.h"

namespace vellumo {

// A meeting of a source started or ended.
struct MeetingDetectionEvent {
    enum class Kind { started, ended };
    Kind kind = Kind::started;
    MeetingSource source;

    static MeetingDetectionEvent started(MeetingSource source) { return {Kind::started, std::move(source)}; }
    static MeetingDetectionEvent ended(MeetingSource source) { return {Kind::ended, std::move(source)}; }

    bool operator==(const MeetingDetectionEvent&) const = default;
};

} // namespace vellumo
