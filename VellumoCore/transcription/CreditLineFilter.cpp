#include "transcription/CreditLineFilter.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <sstream>
#include <unordered_set>

namespace vellumo {

namespace {

constexpr std::array<std::string_view, 32> creditPrefixes{
    "sous titrage",       "sous titres realises", "sous titres par",       "sous titres de",
    "sous titres crees",  "untertitelung",        "untertitel von",        "untertitel im auftrag",
    "sottotitoli creati", "sottotitoli di",       "sottotitoli e revisione", "sottotitoli a cura",
    "subtitulos realizados", "subtitulos por",    "subtitulos creados",    "legendas por",
    "legendas pela",      "legendas criadas",     "subtitles by",          "subtitles created",
    "subtitles provided", "subtitling by",        "napisy stworzone",      "napisy by",
    "titulky vytvoril",   "subtitrare de",        "subtitrare realizat",   "ondertiteling door",
    "ondertiteling van",  "字幕",                 "자막",                  "субтитры",
};

const std::unordered_set<std::string>& creditPhrases()
{
    static const std::unordered_set<std::string> phrases{
        "thanks for watching",
        "thanks for watching this video",
        "thanks for watching my video",
        "thank you for watching",
        "thank you for watching this video",
        "thank you for watching my video",
        "like and subscribe",
        "please like and subscribe",
        "don t forget to subscribe",
        "subscribe to my channel",
        "subscribe to our channel",
        "abonnez vous",
        "abonnez vous a ma chaine",
        "abonnez vous a notre chaine",
        "merci d avoir regarde",
        "merci d avoir regarde cette video",
        "gracias por ver el video",
        "spasibo za prosmotr",
    };
    return phrases;
}

bool isWordCharacter(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

} // namespace

std::string CreditLineFilter::normalised(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    folded.foldCase();
    icu::UnicodeString decomposed = nfd->normalize(folded, status);
    if (U_FAILURE(status)) return {};

    // Diacritics are the non-spacing marks left after decomposition; Hangul and other
    // scripts recompose afterwards so they compare with the vocabulary as written.
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        kept.append(isWordCharacter(c) ? c : UChar32(' '));
    }
    icu::UnicodeString composed = nfc->normalize(kept, status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    composed.toUTF8String(utf8);

    std::istringstream words(utf8);
    std::string word, joined;
    while (words >> word) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

bool CreditLineFilter::isCreditLine(std::string_view text)
{
    const std::string line = normalised(text);
    if (line.empty()) return false;
    if (line.find("amara org") != std::string::npos) return true;
    for (auto prefix : creditPrefixes)
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return creditPhrases().count(line) > 0;
}

} // namespace vellumo
