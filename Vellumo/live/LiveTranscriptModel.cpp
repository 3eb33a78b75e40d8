#include "live/LiveTranscriptModel.h"

#include <algorithm>

namespace vellumo {

void LiveTranscriptModel::begin(const std::string& session, SystemTime startedAt)
{
    unavailable_.set(std::nullopt);
    modelFailed_.set(false);
    session_.set(session);
    startedAt_.set(startedAt);
    segments_.set({});
    drafts_.set({});
    drafting_.set(false);
    status_.set(LiveTranscriptStatus::of(LiveTranscriptStatus::Kind::starting));
    speakersProvisional_.set(false);
    isRecording_.set(true);
    names_.set({});
    prints_.set({});
    // Whatever an earlier session left behind is gone.
    known_.assign(std::nullopt);
    refreshRows();
}

void LiveTranscriptModel::apply(const LiveTranscriptUpdate& update)
{
    if (!session_() || *session_() != update.session) return;
    const bool recording = isRecording_();
    segments_.set(update.segments);
    drafts_.set(recording ? update.drafts : std::vector<Transcript::Segment>{});
    drafting_.set(recording && update.drafting);
    speakersProvisional_.set(update.speakersProvisional);
    prints_.set(update.prints);
    refreshNames();
    // After the recording ended the status stays "finishing" while final lines still arrive.
    if (recording) status_.set(LiveTranscriptStatus::from(update));
    refreshRows();
}

void LiveTranscriptModel::setLevel(double level)
{
    if (isRecording_() && isOn_()) level_.set(level);
}

void LiveTranscriptModel::markUnavailable(const std::string& session)
{
    if (session_() == session && isRecording_())
        status_.set(LiveTranscriptStatus::of(LiveTranscriptStatus::Kind::unavailable));
}

void LiveTranscriptModel::endRecording()
{
    unavailable_.set(std::nullopt);
    isRecording_.set(false);
    level_.set(0);
    drafts_.set({});
    drafting_.set(false);
    status_.set(LiveTranscriptStatus::of(LiveTranscriptStatus::Kind::finishing));
    refreshRows();
}

void LiveTranscriptModel::reset()
{
    session_.set(std::nullopt);
    startedAt_.set(std::nullopt);
    segments_.set({});
    drafts_.set({});
    drafting_.set(false);
    status_.set(LiveTranscriptStatus::of(LiveTranscriptStatus::Kind::starting));
    speakersProvisional_.set(false);
    isRecording_.set(false);
    level_.set(0);
    names_.set({});
    prints_.set({});
    known_.assign(std::nullopt);
    refreshRows();
}

void LiveTranscriptModel::reconcile(const std::vector<Session>& sessions)
{
    if (isRecording_() || !session_()) return;
    const auto found = std::find_if(sessions.begin(), sessions.end(),
                                    [&](const Session& session) { return session.id == *session_(); });
    if (found != sessions.end() && found->status != SessionStatus::pending) reset();
}

void LiveTranscriptModel::resetIfSession(const std::string& session)
{
    if (!isRecording_() && session_() == session) reset();
}

void LiveTranscriptModel::setKnown(std::optional<Known> known)
{
    known_.assign(std::move(known));
    refreshNames();
}

void LiveTranscriptModel::refreshNames()
{
    const auto& known = known_();
    if (known) names_.set(known->voices.nameLiveSpeakers(prints_(), known->threshold, known->margin));
    refreshRows();
}

void LiveTranscriptModel::refreshRows()
{
    const auto shown = lines(segments_(), drafts_());
    // The index goes first, so that whoever hears of the new rows finds it matching them.
    finalOfRow_ = LiveTranscriptPresentation::finalPositions(shown);
    rows_.set(LiveTranscriptPresentation::rows(shown, names_()));
}

std::vector<LiveLine> LiveTranscriptModel::lines(const std::vector<Transcript::Segment>& segments,
                                                 const std::vector<Transcript::Segment>& drafts)
{
    std::vector<LiveLine> lines;
    lines.reserve(segments.size() + drafts.size());
    for (std::size_t i = 0; i < segments.size(); ++i) lines.push_back({segments[i], false, i});
    for (std::size_t i = 0; i < drafts.size(); ++i) lines.push_back({drafts[i], true, i});
    // Stable: at equal starts the final lines (listed first) stay before the drafts.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LiveLine& a, const LiveLine& b) { return a.segment.startMs < b.segment.startMs; });
    return lines;
}

std::int64_t LiveTranscriptModel::tail() const
{
    const std::int64_t lastFinal = segments_().empty() ? 0 : segments_().back().endMs;
    const std::int64_t lastDraft = drafts_().empty() ? 0 : drafts_().back().endMs;
    return std::max(lastFinal, lastDraft);
}

} // namespace vellumo
