#pragma once

#include "audio/InputLevelMeter.h"
#include "foundation/Iso8601.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace vellumo {

// What one running recording shows.
struct RecordingSnapshot {
    // Who started the recording: detection (with the meeting source's display name) or the user.
    struct Origin {
        enum class Kind { automatic, manual };
        Kind kind = Kind::manual;
        std::string source; // automatic only

        static Origin automatic(std::string sourceName) { return {Kind::automatic, std::move(sourceName)}; }
        static Origin manual() { return {}; }
        bool operator==(const Origin& other) const
        {
            return kind == other.kind && (kind == Kind::manual || source == other.source);
        }
    };

    Origin origin;
    SystemTime startedAt;
    double elapsed = 0; // seconds
    std::string elapsedText;
    InputLevelSnapshot input;

    bool operator==(const RecordingSnapshot&) const = default;
};

// The slow-changing header of a recording: it changes once a second, not with every level update.
struct RecordingChrome {
    RecordingSnapshot::Origin origin;
    std::string elapsedText;

    bool operator==(const RecordingChrome&) const = default;
};

// Why recording cannot go on.
struct RecordingBlockedState {
    enum class Kind { notFinalised, microphoneDenied, failedToStart };
    Kind kind = Kind::failedToStart;
    std::string time; // notFinalised: the display time of the recording whose details were not saved

    static RecordingBlockedState notFinalised(std::string time) { return {Kind::notFinalised, std::move(time)}; }
    static RecordingBlockedState microphoneDenied() { return {Kind::microphoneDenied, {}}; }
    static RecordingBlockedState failedToStart() { return {Kind::failedToStart, {}}; }
    bool operator==(const RecordingBlockedState&) const = default;
};

// What every recording surface shows: a running recording, a blocked state, or nothing.
struct RecordingSurfaceState {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    std::variant<Idle, RecordingSnapshot, RecordingBlockedState> value;

    static RecordingSurfaceState idle() { return {Idle{}}; }
    static RecordingSurfaceState recording(RecordingSnapshot snapshot) { return {std::move(snapshot)}; }
    static RecordingSurfaceState blocked(RecordingBlockedState state) { return {std::move(state)}; }

    bool isIdle() const { return std::holds_alternative<Idle>(value); }
    const RecordingSnapshot* recording() const { return std::get_if<RecordingSnapshot>(&value); }
    const RecordingBlockedState* blocked() const { return std::get_if<RecordingBlockedState>(&value); }
    bool operator==(const RecordingSurfaceState&) const = default;
};

// The pure texts of the recording surfaces.
struct RecordingPresentation {
    // "m:ss" below an hour, "h:mm:ss" from an hour; truncated, negative counts as 0.
    static std::string clockText(double seconds);
    // "62 minutes, 5 seconds": minutes and seconds only, zero units dropped, full unit names.
    static std::string spokenDuration(double seconds);
    // The time of a recording whose details were not saved: the time alone today, a "yesterday"
    // text, else time and date. `timeZone` and `locale` default to the user's.
    static std::string notFinalisedTime(SystemTime date, SystemTime now, const std::string& timeZone = {},
                                        const std::string& locale = {});
};

struct RecordingRetryDecision {
    // Whether a new recording may be tried: not while microphone access is denied.
    static bool canRetry(const RecordingSurfaceState& state);
};

// The one model every recording surface observes. Main thread only. Each property notifies
// its observers only when its new value differs from the old one.
class RecordingPresentationModel {
public:
    template <typename T>
    class Property {
    public:
        using Observer = std::function<void(const T&)>;
        explicit Property(T initial) : value_(std::move(initial)) {}
        const T& operator()() const { return value_; }
        // Returns a token for `removeObserver`.
        int observe(Observer observer)
        {
            observers_.emplace(++lastToken_, std::move(observer));
            return lastToken_;
        }
        void removeObserver(int token) { observers_.erase(token); }

    private:
        friend class RecordingPresentationModel;
        void set(T value)
        {
            if (value == value_) {
                return;
            }
            value_ = std::move(value);
            for (const auto& [token, observer] : std::map(observers_)) {
                observer(value_);
            }
        }
        T value_;
        std::map<int, Observer> observers_;
        int lastToken_ = 0;
    };

    Property<RecordingSurfaceState> state{RecordingSurfaceState::idle()};
    Property<bool> isRecording{false};
    Property<std::optional<RecordingChrome>> chrome{std::nullopt};
    Property<std::optional<RecordingSnapshot::Origin>> origin{std::nullopt};
    Property<std::optional<SystemTime>> startedAt{std::nullopt};

    // The recording session has started; the state does not change yet.
    void markStarted(RecordingSnapshot::Origin origin, SystemTime startedAt);
    // Right after the start (elapsed 0) and on every tick of the recording clock. Needs `markStarted`.
    void showRecording(double elapsed, const InputLevelSnapshot& input);
    // A new level while recording; nothing in any other state.
    void updateInput(const InputLevelSnapshot& input);
    void showIdle();
    void showBlocked(const RecordingBlockedState& blocked);
};

} // namespace vellumo
