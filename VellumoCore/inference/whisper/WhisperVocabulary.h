#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo::inference {

// Short names of the languages whisper knows, in token order ("en" is the first language token).
const std::vector<std::string>& whisperLanguageNames();
std::optional<int> whisperLanguageIndex(const std::string& shortName);

// The token set of a whisper model: the byte strings of the text tokens from the model file, followed by
// the special tokens, whose ids follow from the vocabulary size as the released models lay them out.
struct WhisperVocabulary {
    std::vector<std::string> tokens; // one entry per id, special tokens named "<|...|>"
    int32_t textTokens = 0;          // ids below eot are text
    int32_t eot = 0;
    int32_t sot = 0;
    int32_t translate = 0;
    int32_t transcribe = 0;
    int32_t solm = 0;
    int32_t prev = 0;
    int32_t nospeech = 0;
    int32_t notimestamps = 0;
    int32_t timestampBegin = 0; // <|0.00|>; timestamp i is timestampBegin + i, steps of 20 ms
    int32_t languageCount = 0;
    bool multilingual = false;

    int32_t size() const { return static_cast<int32_t>(tokens.size()); }
    int32_t languageToken(int languageIndex) const { return sot + 1 + languageIndex; }
    bool isLanguageToken(int32_t id) const { return id > sot && id <= sot + languageCount; }
    bool isTimestamp(int32_t id) const { return id >= timestampBegin; }
    // The raw bytes of the text tokens among `ids` (special tokens are left out).
    std::string decode(const std::vector<int32_t>& ids) const;
    const std::string& text(int32_t id) const;

    // Lays out the special tokens after `fileTokens` text entries. `timestampCount` is one per encoder
    // position plus one. Released models (51864 ids and more) follow their fixed layout.
    static WhisperVocabulary make(std::vector<std::string> fileTokens, int32_t vocabularySize, int32_t timestampCount);
};

} // namespace vellumo::inference
