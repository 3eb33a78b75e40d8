#pragma once

// The synthetic archive of the index and MCP benchmarks: one-hour meetings of about
// 600 lines whose words come from a vocabulary of a few thousand words with a
// Zipf-like frequency (a handful of very common words, a long tail of rare ones),
// generated deterministically, so a query meets a realistic number of hits.

#include "sessions/SessionMeta.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vellumo::bench {

constexpr int vocabularySize = 4000;

// The most frequent words of conversation first, then made-up words from
// syllables; two accented words sit in the middle ranks.
inline std::vector<std::string> makeVocabulary()
{
    std::vector<std::string> words = {"the", "and", "to", "we", "that", "it", "is", "a", "of", "you", "i", "so", "in",
                                      "this", "on", "for", "be", "have", "just", "yeah", "not", "with", "they", "do",
                                      "but", "can", "what", "about", "think", "if", "are", "there", "was", "at", "right",
                                      "know", "like", "one", "would", "get", "okay", "need", "or", "all", "then", "will",
                                      "budget", "release", "customer", "timeline", "review", "design", "meeting", "team"};
    std::set<std::string> seen(words.begin(), words.end());
    const char* onsets[] = {"b", "d", "f", "g", "k", "l", "m", "n", "p", "r", "s", "t", "v", "br", "st", "tr", "pl", "gr", "ch", "sh"};
    const char* vowels[] = {"a", "e", "i", "o", "u", "ai", "ou", "ea"};
    const char* codas[] = {"", "", "n", "r", "s", "t", "l", "nd", "st", "m"};
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> syllables(1, 3), onset(0, std::size(onsets) - 1), vowel(0, std::size(vowels) - 1),
        coda(0, std::size(codas) - 1);
    while (static_cast<int>(words.size()) < vocabularySize) {
        if (words.size() == 700)
            words.push_back("café");
        if (words.size() == 900)
            words.push_back("Übergabe");
        std::string word;
        for (int i = syllables(rng); i > 0; --i)
            word += std::string(onsets[onset(rng)]) + vowels[vowel(rng)] + codas[coda(rng)];
        if (seen.insert(word).second)
            words.push_back(word);
    }
    return words;
}

struct Vocabulary {
    std::vector<std::string> words = makeVocabulary();
    std::discrete_distribution<int> rank = [this] {
        std::vector<double> weights;
        for (std::size_t r = 1; r <= words.size(); ++r)
            weights.push_back(1.0 / static_cast<double>(r)); // Zipf, exponent 1
        return std::discrete_distribution<int>(weights.begin(), weights.end());
    }();

    std::vector<int> sentence(std::mt19937& rng)
    {
        std::uniform_int_distribution<int> length(6, 18);
        std::vector<int> ranks(length(rng));
        for (int& r : ranks)
            r = rank(rng);
        return ranks;
    }
    std::string text(const std::vector<int>& ranks) const
    {
        std::string text;
        for (int r : ranks)
            text += (text.empty() ? "" : " ") + words[r];
        return text;
    }
};

// Two words that stand side by side somewhere in the archive, one pair every
// few thousand lines. What a user types is a pair with a content word in it
// ("budget review", "the budget"); pairs of the most common function words ("of the") are
// kept apart and timed on their own, as the worst case of a phrase query.
constexpr int functionWords = 50;

struct PhrasePool {
    std::vector<std::string> content, common;
    void offer(const Vocabulary& vocabulary, const std::vector<int>& ranks, std::mt19937& rng)
    {
        if (std::uniform_int_distribution<int>(0, 2999)(rng) != 0 || ranks.size() < 2)
            return;
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, ranks.size() - 2)(rng);
        std::string phrase = "\"" + vocabulary.words[ranks[at]] + " " + vocabulary.words[ranks[at + 1]] + "\"";
        if (ranks[at] >= functionWords || ranks[at + 1] >= functionWords)
            content.push_back(std::move(phrase));
        else
            common.push_back(std::move(phrase));
    }
};

inline void writeMeeting(const std::filesystem::path& folder, int index, Vocabulary& vocabulary, PhrasePool& pool, std::mt19937& rng)
{
    std::filesystem::create_directories(folder);
    const auto start = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + std::chrono::hours{index};
    char id[40];
    std::snprintf(id, sizeof id, "mtg_%032x", index + 1);
    SessionMeta::write(folder, id, start, start + std::chrono::hours{1}, 3600, {{"mic", "mic.opus", 0}, {"system", "system.opus", 0}});
    // An hour of conversation: about 600 lines of 3 to 9 seconds.
    nlohmann::json segments = nlohmann::json::array();
    std::uniform_int_distribution<int> gap(200, 1500), span(3000, 9000), who(0, 2);
    const char* labels[] = {"me", "S1", "S2"};
    for (int t = 0; t < 3600000;) {
        int length = span(rng);
        auto ranks = vocabulary.sentence(rng);
        pool.offer(vocabulary, ranks, rng);
        segments.push_back({{"speaker", labels[who(rng)]}, {"start_ms", t}, {"end_ms", t + length}, {"text", vocabulary.text(ranks)}});
        t += length + gap(rng);
    }
    nlohmann::json transcript = {{"engine", "whisper-cpp"}, {"model", "large-v3"}, {"created_at", "2024-01-01T00:00:00Z"}, {"segments", segments}};
    std::ofstream(folder / "transcript.json") << transcript.dump();
    auto line = [&] { return vocabulary.text(vocabulary.sentence(rng)); };
    nlohmann::json summary = {{"model", "m"}, {"task", "summary-v3"}, {"base_model", "b"}, {"source", "original"},
                              {"source_segments", segments.size()}, {"created_at", "2024-01-01T01:10:00Z"},
                              {"summary", line() + ". " + line()}, {"topics", {line(), line()}},
                              {"actions", {{{"text", line()}}}}};
    std::ofstream(folder / "summary.json") << summary.dump();
}

} // namespace vellumo::bench
