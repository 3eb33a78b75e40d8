/*
 * Finds the rows that match a search text by comparing folded forms, then counts and narrows the
 * hits by facet. `hits` folds the query once and each title and known name with the same folder,
 * then adds the transcript match found by row id. `counts` and `filter` take its result and leave
 * the decision to `MeetingSearchHit::matches`. Filtering copies hits but not rows, so a narrowed
 * list depends on the searched rows just as the full one does.
 */
#include "meetings/MeetingSearch.h"

#include "foundation/Text.h"
#include "sessions/Transcript.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace vellumo {

// Defined here so that the header needs no ICU includes.
struct MeetingSearch::Folder::Impl {
    icu::Locale locale;
    const icu::Normalizer2* decompose = nullptr;
    uint32_t foldOptions = U_FOLD_CASE_DEFAULT;
    // Where ASCII letters case-map as in English, an ASCII text folds without ICU.
    bool asciiShortcut = true;
};

MeetingSearch::Folder::Folder(const std::string& localeTag) : impl_(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    impl_->locale = icu::Locale::forLanguageTag(localeTag, status);
    // A tag ICU cannot read falls back to the root locale, whose case rules belong to no language.
    if (U_FAILURE(status))
        impl_->locale = icu::Locale::getRoot();
    // ICU functions do nothing when handed a failed status, so a failure above must be cleared
    // first.
    status = U_ZERO_ERROR;
    impl_->decompose = icu::Normalizer2::getNFDInstance(status);
    const std::string language = impl_->locale.getLanguage();
    // Turkic dotted and dotless i; Lithuanian keeps dots above in lower case.
    if (language == "tr" || language == "az") {
        impl_->foldOptions = U_FOLD_CASE_EXCLUDE_SPECIAL_I;
        impl_->asciiShortcut = false;
    } else if (language == "lt") {
        impl_->asciiShortcut = false;
    }
}

// Defaulted where Impl is complete, because the unique_ptr must be able to delete it. A moved-from
// folder holds no Impl and must not be called.
MeetingSearch::Folder::Folder(Folder&&) noexcept = default;
MeetingSearch::Folder::~Folder() = default;

std::string MeetingSearch::Folder::operator()(const std::string& text) const
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (impl_->asciiShortcut && std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string folded = text;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(impl_->locale);
    // Folding evens out what lower case keeps apart: ß becomes ss, so "Straße" and "STRASSE" both
    // end as "strasse".
    unicode.foldCase(impl_->foldOptions);
    UErrorCode status = U_ZERO_ERROR;
    // Decomposition parts é into e and a combining accent, which the loop below can drop; in the
    // composed form the accent would stay in the letter.
    icu::UnicodeString decomposed = impl_->decompose ? impl_->decompose->normalize(unicode, status) : unicode;
    if (U_FAILURE(status))
        decomposed = unicode;
    // Marks go (É → e); everything else, blanks and punctuation included, stays.
    icu::UnicodeString bare;
    // Steps by code point: a character beyond U+FFFF takes two 16-bit units, and `i` must move
    // past both.
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    bare.toUTF8String(out);
    return out;
}

std::string MeetingSearch::fold(const std::string& text, const std::string& localeTag)
{
    return Folder(localeTag)(text);
}

std::vector<MeetingSearchHit> MeetingSearch::hits(const std::vector<MeetingListItem>& rows,
                                                  const std::map<std::string, SegmentMatch>& transcriptHits,
                                                  const std::string& query, const std::string& localeTag)
{
    std::vector<MeetingSearchHit> result;
    if (trimmedWhitespace(query).empty()) {
        result.reserve(rows.size());
        for (const MeetingListItem& row : rows)
            result.push_back({&row, false, row.participantsAreKnown ? std::optional<std::int64_t>(0) : std::nullopt, {}});
        return result;
    }
    const Folder fold(localeTag);
    const std::string needle = fold(query);
    for (const MeetingListItem& row : rows) {
        // `find` compares bytes, which is enough for UTF-8: a match of whole characters cannot
        // begin in the middle of another one.
        const bool matchedTitle = fold(row.title).find(needle) != std::string::npos;
        std::optional<std::int64_t> matchedPeople;
        if (row.participantsAreKnown) {
            std::int64_t count = 0;
            // A name counts once however often it contains the needle.
            for (const std::string& name : row.participants)
                if (fold(name).find(needle) != std::string::npos)
                    ++count;
            matchedPeople = count;
        }
        const SegmentMatch* segment = nullptr;
        if (!transcriptHits.empty())
            if (auto it = transcriptHits.find(row.id); it != transcriptHits.end())
                segment = &it->second;
        // A row with unknown participants can still be kept by its title or transcript, and then
        // carries no count rather than 0. The segment is copied into the hit, so hits do not
        // depend on `transcriptHits` afterwards.
        if (matchedTitle || matchedPeople.value_or(0) > 0 || segment)
            result.push_back({&row, matchedTitle, matchedPeople,
                              segment ? std::optional<SegmentMatch>(*segment) : std::nullopt});
    }
    return result;
}

MeetingSearchCounts MeetingSearch::counts(const std::vector<MeetingSearchHit>& hits, const std::vector<MeetingListItem>& rows)
{
    MeetingSearchCounts counts;
    // Checks the searched rows, not just the hits: a row with unknown participants may be absent
    // from the hits because its names could not be compared, and a count would then be too low.
    // With no rows at all the count is 0.
    const bool peopleKnown = std::all_of(rows.begin(), rows.end(), [](const MeetingListItem& row) { return row.participantsAreKnown; });
    if (peopleKnown)
        counts.people = 0;
    // A hit counts under each facet it matches, so the counts can add up to more than the number
    // of hits.
    for (const MeetingSearchHit& hit : hits) {
        counts.titles += hit.matches(MeetingSearchFacet::titles) ? 1 : 0;
        counts.spoken += hit.matches(MeetingSearchFacet::spoken) ? 1 : 0;
        if (peopleKnown && hit.matches(MeetingSearchFacet::people))
            ++*counts.people;
    }
    return counts;
}

std::vector<MeetingSearchHit> MeetingSearch::filter(const std::vector<MeetingSearchHit>& hits,
                                                    const std::set<MeetingSearchFacet>& facets)
{
    if (facets.empty())
        return hits;
    std::vector<MeetingSearchHit> kept;
    // A hit matching several chosen facets is still kept once, and the order stays.
    for (const MeetingSearchHit& hit : hits)
        if (std::any_of(facets.begin(), facets.end(), [&](MeetingSearchFacet facet) { return hit.matches(facet); }))
            kept.push_back(hit);
    return kept;
}

std::string MeetingSearch::speakerName(const std::string& label, const std::vector<Participant>& participants)
{
    // The first participant with the label decides, even when it has no name; the label is then
    // returned.
    for (const Participant& participant : participants)
        if (participant.label == label)
            return participant.speakerName.value_or(label);
    return label;
}

std::string MeetingSearch::matchTime(const SegmentMatch& match)
{
    return formatTimestamp(match.startMs);
}

} // namespace vellumo
