#pragma once

namespace vellumo {

class SettingsStore;

// Counts qualifying actions in the settings store and, from the third on, answers that
// an app-review prompt is due until a review has been requested.
class ReviewPromptPolicy {
public:
    static constexpr const char* countKey = "reviewPrompt.qualifyingActionCount";
    static constexpr const char* pendingKey = "reviewPrompt.isPending";
    static constexpr const char* requestedKey = "reviewPrompt.hasRequestedReview";
    static constexpr long long threshold = 3;

    explicit ReviewPromptPolicy(SettingsStore& defaults) : defaults_(defaults) {}

    // Main thread. Returns whether a prompt is due.
    bool noteQualifyingAction(bool qualifies);

private:
    SettingsStore& defaults_;
};

} // namespace vellumo
