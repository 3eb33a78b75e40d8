/*
 * Builds the prompt that asks a model to correct numbered transcript segments, and checks the
 * reply before its texts are used. The segment index links the two: the prompt prints it before
 * each target text, and the reply must be a JSON object that uses the same indices as keys. A
 * reply is accepted whole or not at all, and each way of failing has its own error, whose text and
 * fields are filled by one factory.
 */
#include "summarising/TranscriptCorrection.h"

#include "foundation/Json.h"
#include "summaries/ReviewParameters.h"
#include "summarising/ChunkNotesTask.h"

#include <algorithm>
#include <charconv>

namespace vellumo {

namespace {

std::string joined(const std::vector<std::int64_t>& numbers)
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) text += (i ? ", " : "") + std::to_string(numbers[i]);
    return text;
}

// Reads a key as a signed decimal integer. "12", "+12" and "012" all give 12, while "", "-",
// "1.5", " 12" and numbers too large for 64 bits give nothing.
std::optional<std::int64_t> wholeNumber(std::string_view key)
{
    std::string_view digits = key;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // std::from_chars rejects a leading plus, so it is cut off here; a minus stays because it
    // belongs to the value.
    std::string_view number = key.front() == '+' ? key.substr(1) : key;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

} // namespace

TranscriptCorrection::CorrectionError::CorrectionError(Kind kind, const std::string& text)
    : std::runtime_error(text), kind(kind)
{
}

TranscriptCorrection::CorrectionError TranscriptCorrection::CorrectionError::nonStringValue(std::string key,
                                                                                            std::string value)
{
    // The message is put together before key and value are moved into the fields; the other way
    // round it would be built from moved-from strings.
    CorrectionError error(Kind::nonStringValue, "nonStringValue(\"" + key + "\", " + value + ")");
    error.key = std::move(key);
    error.valueDescription = std::move(value);
    return error;
}

TranscriptCorrection::CorrectionError TranscriptCorrection::CorrectionError::nonNumericKey(std::string key)
{
    CorrectionError error(Kind::nonNumericKey, "nonNumericKey(\"" + key + "\")");
    error.key = std::move(key);
    return error;
}

TranscriptCorrection::CorrectionError TranscriptCorrection::CorrectionError::indexMismatch(
    std::vector<std::int64_t> expected, std::vector<std::int64_t> received)
{
    CorrectionError error(Kind::indexMismatch,
                          "indexMismatch(expected: [" + joined(expected) + "], received: [" + joined(received) + "])");
    error.expected = std::move(expected);
    error.received = std::move(received);
    return error;
}

TranscriptCorrection::CorrectionError TranscriptCorrection::CorrectionError::noJSONObject()
{
    return CorrectionError(Kind::noJSONObject, "noJSONObject");
}

TranscriptCorrection::TranscriptCorrection() : systemPrompt(ReviewParameters::defaultSystemPrompt()) {}

Prompt TranscriptCorrection::makePrompt(const std::vector<IndexedSegment>& context,
                                        const std::vector<IndexedSegment>& target, const std::string& systemPrompt)
{
    std::vector<std::string> lines;
    if (!context.empty()) {
        // The context block and its closing blank line are left out when there is no earlier text,
        // so the prompt then starts with the targets.
        lines.emplace_back("Earlier context (do not return these):");
        for (const IndexedSegment& segment : context) lines.push_back(segment.line());
        lines.emplace_back();
    }
    lines.emplace_back("Correct these segments:");
    for (const IndexedSegment& segment : target) lines.push_back(std::to_string(segment.index) + ": " + segment.text);
    return makeTaskPrompt(systemPrompt, lines);
}

TranscriptCorrection::Output TranscriptCorrection::parse(const std::string& reply, const Input& window) const
{
    // Taking the first opening and the last closing brace drops any words around the object: in
    // 'Sure: {"4": "Hi"} Done' only the braces and what lies between them are parsed.
    auto open = reply.find('{');
    auto close = reply.rfind('}');
    if (open == std::string::npos || close == std::string::npos || open >= close) throw CorrectionError::noJSONObject();
    auto object = parseJson(std::string_view(reply).substr(open, close - open + 1));
    if (!object || !object->is_object()) throw CorrectionError::noJSONObject();
    Output corrections;
    for (const auto& [key, value] : object->items()) {
        auto number = wholeNumber(key);
        if (!number) throw CorrectionError::nonNumericKey(key);
        // The value goes into the error as JSON text, so a 5 under key "3" reads
        // nonStringValue("3", 5).
        if (!value.is_string()) throw CorrectionError::nonStringValue(key, value.dump());
        corrections[*number] = value.get<std::string>();
    }
    std::vector<std::int64_t> expected;
    for (const IndexedSegment& segment : window.target) expected.push_back(segment.index);
    std::sort(expected.begin(), expected.end());
    std::vector<std::int64_t> received;
    // The map yields its keys in ascending order, which is why the expected indices are sorted
    // before the comparison. Targets 7 and 8 answered with 7 and 9 fail as a mismatch, and so does
    // a reply that leaves one out.
    for (const auto& [number, text] : corrections) received.push_back(number);
    if (expected != received) throw CorrectionError::indexMismatch(std::move(expected), std::move(received));
    return corrections;
}

} // namespace vellumo
