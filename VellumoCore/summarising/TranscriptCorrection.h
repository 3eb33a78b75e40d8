/*
 * Describes one correction task: a window of segments becomes a prompt, and the model's reply
 * becomes a map from segment index to corrected text. The same window must be given to both steps,
 * because parsing checks the reply against its targets. The object holds only the system prompt,
 * which parsing does not use.
 */
#pragma once

#include "language/LanguageEngine.h"
#include "summarising/CorrectionWindowing.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo {

// The review task: one window in, corrected texts by segment index out.
struct TranscriptCorrection {
    using Input = CorrectionWindow;
    using Output = std::map<std::int64_t, std::string>;
    static constexpr std::string_view id = "transcript-correction-v1";

    // Why a reply could not be used.
    class CorrectionError : public std::runtime_error {
    public:
        enum class Kind { nonStringValue, nonNumericKey, indexMismatch, noJSONObject };
        static CorrectionError nonStringValue(std::string key, std::string value);
        static CorrectionError nonNumericKey(std::string key);
        static CorrectionError indexMismatch(std::vector<std::int64_t> expected, std::vector<std::int64_t> received);
        static CorrectionError noJSONObject();

        Kind kind;
        // Set for nonStringValue and nonNumericKey, otherwise empty.
        std::string key;
        std::string valueDescription;
        // Both lists are filled only for indexMismatch, in ascending order when parse throws it.
        std::vector<std::int64_t> expected;
        std::vector<std::int64_t> received;

        // Leaves out the message, which the factories derive from these same fields.
        bool operator==(const CorrectionError& other) const
        {
            return kind == other.kind && key == other.key && valueDescription == other.valueDescription
                && expected == other.expected && received == other.received;
        }

    private:
        // Private, so that new errors come from the factories, which keep message and fields in
        // step.
        CorrectionError(Kind kind, const std::string& text);
    };

    std::string systemPrompt;

    TranscriptCorrection();
    explicit TranscriptCorrection(std::string systemPrompt) : systemPrompt(std::move(systemPrompt)) {}

    static Prompt makePrompt(const std::vector<IndexedSegment>& context, const std::vector<IndexedSegment>& target,
                             const std::string& systemPrompt);
    Prompt prompt(const Input& window) const { return makePrompt(window.context, window.target, systemPrompt); }
    // Throws CorrectionError; the reply's numbers must be exactly the window's targets.
    Output parse(const std::string& reply, const Input& window) const;
};

} // namespace vellumo
