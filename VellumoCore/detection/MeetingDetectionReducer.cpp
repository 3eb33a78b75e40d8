#include "detection/MeetingDetectionReducer.h"

#include <algorithm>

namespace vellumo {

namespace {

bool containsKey(const std::vector<MeetingSource>& sources, const MeetingSource& source)
{
    return std::find(sources.begin(), sources.end(), source) != sources.end();
}

const MeetingSource& topSource(const std::vector<MeetingSource>& sources)
{
    return *std::min_element(sources.begin(), sources.end());
}

std::vector<MeetingSource> uniqueByKey(std::vector<MeetingSource> sources)
{
    std::vector<MeetingSource> out;
    for (auto& source : sources)
        if (!containsKey(out, source)) out.push_back(std::move(source));
    return out;
}

} // namespace

std::vector<MeetingDetectionEvent> MeetingDetectionReducer::observe(const std::vector<MeetingSource>& active, Time now)
{
    const Time gap = lastObservedAt_ ? now - *lastObservedAt_ : Time::zero();
    lastObservedAt_ = now;
    const bool gapExceeded = gap > configuration_.maximumSampleGap;

    if (std::holds_alternative<Idle>(state_)) {
        if (!active.empty()) state_ = Candidate{topSource(active), now, 1};
        return {};
    }

    if (auto* candidate = std::get_if<Candidate>(&state_)) {
        if (!containsKey(active, candidate->source)) {
            if (active.empty())
                state_ = Idle{};
            else
                state_ = Candidate{topSource(active), now, 1};
            return {};
        }
        if (gapExceeded) {
            *candidate = Candidate{candidate->source, now, 1};
            return {};
        }
        const int confirmations = candidate->confirmations + 1;
        if (now - candidate->since < configuration_.startDebounce ||
            confirmations < configuration_.minimumStartSamples) {
            candidate->confirmations = confirmations;
            return {};
        }
        MeetingSource source = candidate->source;
        state_ = Detected{source, std::nullopt};
        return {MeetingDetectionEvent::started(std::move(source))};
    }

    if (auto* detected = std::get_if<Detected>(&state_)) {
        if (!active.empty()) {
            const MeetingSource& top = topSource(active);
            if (!(top == detected->source) &&
                static_cast<int>(top.tier) < static_cast<int>(detected->source.tier)) {
                MeetingSource ended = detected->source;
                state_ = Idle{};
                return {MeetingDetectionEvent::ended(std::move(ended))};
            }
        }
        if (containsKey(active, detected->source)) {
            detected->missingSince.reset();
            return {};
        }
        if (!detected->missingSince) {
            detected->missingSince = now;
            return {};
        }
        if (now - *detected->missingSince >= configuration_.stopGrace) {
            MeetingSource ended = detected->source;
            state_ = Idle{};
            return {MeetingDetectionEvent::ended(std::move(ended))};
        }
        return {};
    }

    auto& suppressed = std::get<Suppressed>(state_);
    const bool anyPresent = std::any_of(suppressed.sources.begin(), suppressed.sources.end(),
                                        [&](const MeetingSource& source) { return containsKey(active, source); });
    if (anyPresent)
        suppressed.clearSince.reset();
    else if (!suppressed.clearSince)
        suppressed.clearSince = now;
    else if (now - *suppressed.clearSince >= configuration_.stopGrace)
        state_ = Idle{};
    return {};
}

void MeetingDetectionReducer::suppressCurrentMeeting()
{
    if (auto* suppressed = std::get_if<Suppressed>(&state_)) {
        if (suppressed->sources.empty())
            state_ = Idle{};
        else
            suppressed->clearSince.reset();
    } else if (auto* candidate = std::get_if<Candidate>(&state_)) {
        state_ = Suppressed{{candidate->source}, std::nullopt};
    } else if (auto* detected = std::get_if<Detected>(&state_)) {
        state_ = Suppressed{{detected->source}, std::nullopt};
    }
}

void MeetingDetectionReducer::suppress(std::vector<MeetingSource> sources)
{
    if (sources.empty())
        state_ = Idle{};
    else
        state_ = Suppressed{uniqueByKey(std::move(sources)), std::nullopt};
}

void MeetingDetectionReducer::reset()
{
    state_ = Idle{};
    lastObservedAt_.reset();
}

std::optional<MeetingSource> MeetingDetectionReducer::detectedSource() const
{
    if (const auto* detected = std::get_if<Detected>(&state_)) return detected->source;
    return std::nullopt;
}

} // namespace vellumo
