#include "transcription/LanguageIdentifier.h"

// CLD2's public header uses the C standard I/O types without including them.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace vellumo {

namespace {

// The speech model also lists these, but never takes them as a hint.
constexpr std::array<std::string_view, 3> excludedCodes{"be", "bs", "sr"};

// An unreliable answer from the recogniser counts for half.
constexpr double unreliableFactor = 0.5;

} // namespace

int LanguageIdentifier::graphemeCount(std::string_view text)
{
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return 0;
    std::unique_ptr<UText, UText* (*)(UText*)> guard(utext, &utext_close);
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) return 0;
    breaks->setText(utext, status);
    if (U_FAILURE(status)) return 0;
    int count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

LanguageIdentifier::Outcome LanguageIdentifier::identify(std::string_view text)
{
    Outcome outcome;
    outcome.characters = graphemeCount(text);
    if (outcome.characters < minimumCharacters || text.size() > static_cast<std::size_t>(INT_MAX)) return outcome;

    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    double scores[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    int validPrefix = 0;
    CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), static_cast<int>(text.size()), true, nullptr, 0, languages,
                                            percents, scores, nullptr, &textBytes, &reliable, &validPrefix);
    if (validPrefix < static_cast<int>(text.size())) return outcome; // not UTF-8: no answer
    if (languages[0] == CLD2::UNKNOWN_LANGUAGE || languages[0] == CLD2::TG_UNKNOWN_LANGUAGE) return outcome;

    const std::string code = CLD2::LanguageCode(languages[0]);
    double confidence = std::clamp(percents[0] / 100.0, 0.0, 1.0);
    if (!reliable) confidence *= unreliableFactor;
    outcome.topCode = code;
    outcome.confidence = confidence;
    if (confidence < minimumConfidence) return outcome;
    const bool excluded = std::find(excludedCodes.begin(), excludedCodes.end(), code) != excludedCodes.end();
    const bool supported =
        std::find(supportedLanguages.begin(), supportedLanguages.end(), code) != supportedLanguages.end();
    if (excluded || !supported) return outcome;
    outcome.language = code;
    return outcome;
}

} // namespace vellumo
