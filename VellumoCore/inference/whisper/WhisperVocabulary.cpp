/*
 * Builds the table that maps whisper token ids to byte strings and answers lookups in it. `make`
 * derives the special ids from the vocabulary size, checks that the layout fits, and only then
 * writes their names; `decode` and `text` read the finished table. Language tokens follow the
 * order of `whisperLanguageNames`, so an index from `whisperLanguageIndex` is also the offset from
 * the first language token.
 */
#include "inference/whisper/WhisperVocabulary.h"

#include "inference/formats/GgmlFile.h"

#include <fmt/format.h>

namespace vellumo::inference {

const std::vector<std::string>& whisperLanguageNames()
{
    // Reordering or inserting here shifts the meaning of language token ids. The 100 entries are
    // also the most languages `make` accepts.
    static const std::vector<std::string> names = {"en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr",
        "pl", "ca", "nl", "ar", "sv", "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu",
        "ta", "no", "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az",
        "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si",
        "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps",
        "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su",
        "yue"};
    return names;
}

std::optional<int> whisperLanguageIndex(const std::string& shortName)
{
    const auto& names = whisperLanguageNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == shortName)
            return static_cast<int>(i);
    return std::nullopt;
}

std::string WhisperVocabulary::decode(const std::vector<int32_t>& ids) const
{
    std::string out;
    // Bytes are joined without checking for text validity, since one UTF-8 character may be split
    // over several tokens.
    for (const int32_t id : ids)
        if (id >= 0 && id < eot && id < static_cast<int32_t>(tokens.size()))
            out += tokens[static_cast<size_t>(id)];
    return out;
}

const std::string& WhisperVocabulary::text(int32_t id) const
{
    // Static, so the returned reference outlives the call; the other return refers into `tokens`
    // and lasts only as long as that entry.
    static const std::string unknown = "<|unknown|>";
    if (id < 0 || id >= static_cast<int32_t>(tokens.size()))
        return unknown;
    return tokens[static_cast<size_t>(id)];
}

WhisperVocabulary WhisperVocabulary::make(
    std::vector<std::string> fileTokens, int32_t vocabularySize, int32_t timestampCount)
{
    WhisperVocabulary v;
    const auto fileCount = static_cast<int32_t>(fileTokens.size());
    if (vocabularySize >= 51864) {
        // A size of 51864 still leaves room for 99 language tokens, so the flag comes from the
        // size here and not from `languageCount`.
        v.multilingual = vocabularySize >= 51865;
        v.eot = v.multilingual ? 50257 : 50256;
        timestampCount = 1501;
    } else {
        v.eot = fileCount;
    }
    v.textTokens = v.eot;
    v.sot = v.eot + 1;
    // The remaining ids are counted back from the end: 51865 ids give timestampBegin 50364,
    // transcribe 50359, translate 50358 and, with sot at 50258, 99 languages.
    v.timestampBegin = vocabularySize - timestampCount;
    v.notimestamps = v.timestampBegin - 1;
    v.nospeech = v.notimestamps - 1;
    v.prev = v.nospeech - 1;
    v.solm = v.prev - 1;
    v.transcribe = v.solm - 1;
    v.translate = v.transcribe - 1;
    v.languageCount = v.translate - v.sot - 1;
    if (vocabularySize < 51864)
        v.multilingual = v.languageCount > 0;
    // Has to pass before names are written: a negative count means special ids overlap, and too
    // many languages would read past the name list. With 10 text entries and 3 timestamps, 21 ids
    // is the smallest size that fits.
    if (fileCount > vocabularySize || v.eot > fileCount || v.languageCount < 0 || timestampCount <= 0
        || v.languageCount > static_cast<int32_t>(whisperLanguageNames().size()))
        throw ModelFileError(ModelFileError::Kind::malformed,
            fmt::format("vocabulary of {} entries does not fit {} token ids", fileCount, vocabularySize));

    v.tokens = std::move(fileTokens);
    // Ids beyond the file's entries start empty; file entries from eot upwards are overwritten by
    // the names below.
    v.tokens.resize(static_cast<size_t>(vocabularySize));
    auto name = [&](int32_t id, std::string text) { v.tokens[static_cast<size_t>(id)] = std::move(text); };
    name(v.eot, "<|endoftext|>");
    name(v.sot, "<|startoftranscript|>");
    for (int32_t i = 0; i < v.languageCount; ++i)
        name(v.sot + 1 + i, "<|" + whisperLanguageNames()[static_cast<size_t>(i)] + "|>");
    name(v.translate, "<|translate|>");
    name(v.transcribe, "<|transcribe|>");
    name(v.solm, "<|startoflm|>");
    name(v.prev, "<|startofprev|>");
    name(v.nospeech, "<|nospeech|>");
    name(v.notimestamps, "<|notimestamps|>");
    for (int32_t i = 0; i < timestampCount; ++i)
        name(v.timestampBegin + i, fmt::format("<|{:.2f}|>", i * 0.02));
    return v;
}

} // namespace vellumo::inference
