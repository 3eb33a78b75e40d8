#pragma once

#include "activity/SessionActivity.h"
#include "sessions/SessionStatus.h"

#include <optional>
#include <string>
#include <variant>

namespace vellumo {

// Which state the meeting page's transcript pane is in.
struct TranscriptPresentation {
    struct State {
        struct Working {
            SessionActivity activity;
            bool operator==(const Working&) const = default;
        };
        struct Failed {
            std::string logTail;  // the last lines of the session's "transcribe.log"
            bool operator==(const Failed&) const = default;
        };
        struct Waiting {
            bool operator==(const Waiting&) const = default;
        };
        struct Disabled {
            bool operator==(const Disabled&) const = default;
        };
        struct Cancelled {
            bool operator==(const Cancelled&) const = default;
        };
        struct Loading {
            bool operator==(const Loading&) const = default;
        };
        struct Undecodable {
            bool operator==(const Undecodable&) const = default;
        };
        struct Ready {
            bool operator==(const Ready&) const = default;
        };

        std::variant<Working, Failed, Waiting, Disabled, Cancelled, Loading, Undecodable, Ready> value;

        template <typename T>
        bool is() const
        {
            return std::holds_alternative<T>(value);
        }
        bool operator==(const State&) const = default;
    };

    // `loaded`: the page finished loading this meeting at least once; `documentPresent`:
    // that load decoded a transcript; `reloading`: a load is running.
    static State make(SessionStatus status, const std::optional<SessionActivity>& activity, bool transcriptionEnabled,
                      bool loaded, bool documentPresent, const std::string& logTail, bool reloading);
};

} // namespace vellumo
