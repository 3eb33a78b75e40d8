#pragma once

#include "recording/RecordingPresentationModel.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vellumo {

// The menu-bar panel's explanation of a blocked recording: headline, message, the action
// that can clear the block (if any) and why the record control is disabled.
struct MenuBarBlockedPresentation {
    enum class Action { openSystemSettings, openVellumo };

    std::string title;
    std::string message;
    std::optional<std::string> actionLabel; // none exactly when `action` is none
    std::string disabledReason;
    std::optional<Action> action;

    explicit MenuBarBlockedPresentation(const RecordingBlockedState& state);
    bool operator==(const MenuBarBlockedPresentation&) const = default;
};

// How many running jobs the panel lists; from four on it shows an extra row instead.
struct MenuBarJobDecision {
    static constexpr std::size_t visibleLimit = 3;

    template <typename T>
    static std::vector<T> visible(const std::vector<T>& items)
    {
        return std::vector<T>(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), visibleLimit)));
    }
    template <typename T>
    static std::size_t overflowCount(const std::vector<T>& items)
    {
        return items.size() > visibleLimit ? items.size() - visibleLimit : 0;
    }
};

// Small helpers the panel's producers share.
struct MenuBarProducerDecision {
    // Hands a running job's folder and the pipeline of its activity to `produce`.
    template <typename Job, typename Produce>
    static auto forJob(const Job& job, Produce&& produce)
    {
        return produce(job.url, job.activity.pipeline);
    }
    // Calls the three producers in order, first to third, and returns their results together.
    template <typename First, typename Second, typename Third>
    static auto all(First&& first, Second&& second, Third&& third)
    {
        auto a = first();
        auto b = second();
        auto c = third();
        return std::tuple{std::move(a), std::move(b), std::move(c)};
    }
};

} // namespace vellumo
