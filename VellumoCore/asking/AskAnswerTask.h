#pragma once

#include "ask/AskContext.h"
#include "ask/AskResult.h"
#include "asking/AskProvenance.h"
#include "language/LanguageEngine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// An earlier answered turn, as the answering task sees it.
struct AskAnswerHistory {
    std::string question;
    std::string answer;
    AskIntent kind = AskIntent::meetings; // a transcript counts as digest
    std::vector<AskRecordKey> shown;
    std::int64_t recordCount = 0;

    bool operator==(const AskAnswerHistory&) const = default;
};

// Writes a short prose answer from the fetched records. Everything the prompt
// holds is fixed English; dates are "EEE d MMM" in "en_US_POSIX" and the
// system's time zone. Lengths count user-perceived characters.
struct AskAnswerTask {
    struct Input {
        std::string question;
        AskResult result;
        std::optional<AskContext::Speaker> selfSpeaker;
        std::vector<std::string> speakerIDs;
        AskProvenance provenance;
        std::vector<AskAnswerHistory> history; // oldest first
    };
    using Output = std::string;

    static constexpr std::string_view id = "ask.answer.v2";
    static const std::string& defaultSystemPrompt();

    std::string systemPrompt = defaultSystemPrompt();

    Prompt prompt(const Input& input) const;
    // The trimmed reply, cut at a sentence end when over the limit. Throws
    // AskReplyError emptySentence or sentenceTooLong.
    std::string parse(const std::string& reply, const Input& input) const;

    static std::vector<std::string> historyBlock(const std::vector<AskAnswerHistory>& history);
    // The block's characters plus one per line; 0 for no history.
    static std::int64_t historyLength(const std::vector<AskAnswerHistory>& history);
    // Drops the oldest entries until the block fits the budget.
    static std::vector<AskAnswerHistory> trimHistory(std::vector<AskAnswerHistory> history, std::int64_t budget);

    static std::vector<std::string> transcriptLines(const MeetingBrief& meeting, const std::optional<SummaryRecord>& summary,
                                                    const std::vector<Utterance>& lines,
                                                    const std::optional<AskContext::Speaker>& selfSpeaker);
    static std::int64_t transcriptLength(const MeetingBrief& meeting, const std::optional<SummaryRecord>& summary,
                                         const std::vector<Utterance>& lines,
                                         const std::optional<AskContext::Speaker>& selfSpeaker);
    static std::optional<std::string> widenedNote(AskWidening widening);
    // The longest answer accepted for the records, in characters.
    static std::int64_t characterLimit(const AskResult& result, AskWidening widened);

    static std::string personLabel(const std::string& name, const std::optional<std::string>& speakerID,
                                   const std::optional<AskContext::Speaker>& selfSpeaker);
    static std::string meetingLine(const MeetingBrief& brief, const std::optional<AskContext::Speaker>& selfSpeaker);
    static std::string utteranceLine(const Utterance& line, const std::optional<AskContext::Speaker>& selfSpeaker);
};

// The longest run of whole sentences from the text's start that fits the limit,
// trailing white space dropped; nothing when not even the first sentence fits.
std::optional<std::string> truncatedAtSentence(std::string_view text, std::int64_t limit);

// User-perceived characters.
std::int64_t askCharacterCount(std::string_view text);

} // namespace vellumo
