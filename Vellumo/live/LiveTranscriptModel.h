#pragma once

#include "foundation/Iso8601.h"
#include "foundation/Observed.h"
#include "live/LiveTranscriptPresentation.h"
#include "sessions/Session.h"
#include "sessions/Transcript.h"
#include "speakers/KnownVoices.h"
#include "speakers/Voiceprint.h"
#include "transcription/LiveTranscriptStatus.h"
#include "transcription/LiveTranscriptUpdate.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// Why live transcription cannot run for the current recording.
enum class LiveSwitchUnavailable { needsWhisper, transcriptionOff };

// The one model behind everything shown of a meeting while it is recorded: its live lines,
// the live speakers' names, where live transcription stands and why the switch cannot be
// used. Holds at most one live session (a folder name) and keeps its lines after the
// recording until the full transcription has finished or the meeting is deleted. Main
// thread only; every property tells its observers only when it changes.
class LiveTranscriptModel {
public:
    struct Known {
        KnownVoices voices;
        float threshold = 0;
        float margin = 0;
        bool operator==(const Known&) const = default;
    };

    const Observed<std::optional<std::string>>& session() const { return session_; }
    const Observed<std::optional<SystemTime>>& startedAt() const { return startedAt_; }
    const Observed<std::vector<Transcript::Segment>>& segments() const { return segments_; }
    const Observed<LiveTranscriptStatus>& status() const { return status_; }
    const Observed<std::vector<Transcript::Segment>>& drafts() const { return drafts_; }
    const Observed<bool>& drafting() const { return drafting_; }
    const Observed<bool>& speakersProvisional() const { return speakersProvisional_; }
    const Observed<bool>& isRecording() const { return isRecording_; }
    const Observed<bool>& isOn() const { return isOn_; }
    const Observed<std::optional<LiveSwitchUnavailable>>& unavailable() const { return unavailable_; }
    const Observed<bool>& modelFailed() const { return modelFailed_; }
    const Observed<double>& level() const { return level_; }
    const Observed<std::map<std::string, std::string>>& names() const { return names_; }
    const Observed<std::map<std::string, Voiceprint>>& prints() const { return prints_; }
    const Observed<std::optional<Known>>& known() const { return known_; }
    // The lines as the screen shows them: `lines` of the segments and drafts, named by `names`.
    const Observed<std::vector<LiveRow>>& rows() const { return rows_; }
    // For each of `rows`, its position among the final lines (none for a draft); made with the
    // rows, so finding the final line of a row on screen costs nothing more.
    const std::vector<std::optional<std::size_t>>& finalOfRow() const { return finalOfRow_; }

    void setIsOn(bool on) { isOn_.set(on); }
    void setUnavailable(std::optional<LiveSwitchUnavailable> reason) { unavailable_.set(reason); }
    void setModelFailed(bool failed) { modelFailed_.set(failed); }
    // Always tells the observers, then names the live speakers against the voices.
    void setKnown(std::optional<Known> known);

    // Fraction done of the live speech model's download; none when it is not downloading.
    std::function<std::optional<double>()> modelProgress = [] { return std::optional<double>(); };
    // Starts fetching the live speech model again.
    std::function<void()> retryModel = [] {};

    // A recording with live tracks started.
    void begin(const std::string& session, SystemTime startedAt);
    // One update of the live relay; updates of another session or of none change nothing.
    void apply(const LiveTranscriptUpdate& update);
    void setLevel(double level);
    // Live transcription was refused for the new recording.
    void markUnavailable(const std::string& session);
    // The recording stopped and was finalised; its lines stay as "finishing".
    void endRecording();
    void reset();
    // After a rescan of the sessions: clears a finished recording's lines once its full
    // transcription is no longer pending.
    void reconcile(const std::vector<Session>& sessions);
    // The meeting is being deleted.
    void resetIfSession(const std::string& session);
    void refreshNames();

    // Final lines then drafts, stably by start time (a final line before a draft at the same time).
    static std::vector<LiveLine> lines(const std::vector<Transcript::Segment>& segments,
                                       const std::vector<Transcript::Segment>& drafts);
    // The later end of the last final line and the last draft; 0 when there are none.
    std::int64_t tail() const;

private:
    Observed<std::optional<std::string>> session_;
    Observed<std::optional<SystemTime>> startedAt_;
    Observed<std::vector<Transcript::Segment>> segments_;
    Observed<LiveTranscriptStatus> status_{LiveTranscriptStatus::of(LiveTranscriptStatus::Kind::starting)};
    Observed<std::vector<Transcript::Segment>> drafts_;
    Observed<bool> drafting_{false};
    Observed<bool> speakersProvisional_{false};
    Observed<bool> isRecording_{false};
    Observed<bool> isOn_{false};
    Observed<std::optional<LiveSwitchUnavailable>> unavailable_;
    Observed<bool> modelFailed_{false};
    Observed<double> level_{0};
    Observed<std::map<std::string, std::string>> names_;
    Observed<std::map<std::string, Voiceprint>> prints_;
    Observed<std::optional<Known>> known_;
    Observed<std::vector<LiveRow>> rows_;
    std::vector<std::optional<std::size_t>> finalOfRow_;

    void refreshRows();
};

} // namespace vellumo
