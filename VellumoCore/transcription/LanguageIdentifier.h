#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// Names the language of transcribed text so the speech engine can be told what it hears.
// It answers only when there is enough text, the recogniser is confident, and the language
// is one the speech model supports. Stateless; calls may run on any thread.
class LanguageIdentifier {
public:
    struct Outcome {
        // The supported language (two-letter code) to hint with; none when none was accepted.
        std::optional<std::string> language;
        // The recogniser's most likely language; none when it was not asked or had no answer.
        std::optional<std::string> topCode;
        // Its confidence in 0…1; none together with `topCode`.
        std::optional<double> confidence;
        // User-perceived characters of the text examined.
        int characters = 0;

        bool operator==(const Outcome&) const = default;
    };

    // The 25 languages the speech model takes a hint for, in its own order.
    static constexpr std::array<std::string_view, 25> supportedLanguages{
        "en", "es", "fr", "de", "it", "pt", "ro", "nl", "da", "sv", "fi", "hu", "et",
        "lv", "lt", "mt", "pl", "cs", "sk", "sl", "hr", "ru", "uk", "bg", "el"};

    static constexpr int minimumCharacters = 200;
    // The recogniser's share of the text in its top language, as a fraction, scaled down when it
    // calls its own answer unreliable. Tuned on real sentences in seventeen languages: clean text
    // scores 0.99, an even mix of two of them at most 0.75 (most mixes 0.5 to 0.66).
    static constexpr double minimumConfidence = 0.8;

    static Outcome identify(std::string_view text);

    // User-perceived characters (grapheme clusters) of UTF-8 text.
    static int graphemeCount(std::string_view text);
};

} // namespace vellumo
