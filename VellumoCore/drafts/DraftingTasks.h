#pragma once

#include "drafts/DraftSource.h"
#include "drafts/MinutesReply.h"
#include "language/LanguageEngine.h"

#include <string>
#include <string_view>

namespace vellumo {

// The generation settings of both drafting tasks.
inline constexpr GenerationParameters draftGenerationParameters{0.2, 1500, false};

// What the e-mail task reads from a reply.
struct EmailDraftReply {
    std::string subject;
    std::string body;
    bool operator==(const EmailDraftReply&) const = default;
};

// Writes the follow-up e-mail from a meeting's summary.
struct FollowUpEmailTask {
    using Input = DraftSource;
    using Output = EmailDraftReply;
    static constexpr std::string_view id = "followup-email-v1";
    static const std::string defaultSystemPrompt;

    std::string systemPrompt = defaultSystemPrompt;

    // An empty system prompt sends the user part alone.
    Prompt prompt(const DraftSource& source) const;
    // Throws SummaryReplyError.
    EmailDraftReply parse(const std::string& reply, const DraftSource& source) const;
};

// Writes the chat minutes from a meeting's summary.
struct MeetingMinutesTask {
    using Input = DraftSource;
    using Output = MinutesReply;
    static constexpr std::string_view id = "meeting-minutes-v1";
    static const std::string defaultSystemPrompt;

    std::string systemPrompt = defaultSystemPrompt;

    Prompt prompt(const DraftSource& source) const;
    MinutesReply parse(const std::string& reply, const DraftSource& source) const;
};

} // namespace vellumo
