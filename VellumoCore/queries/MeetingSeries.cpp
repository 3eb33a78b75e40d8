#include "queries/MeetingSeries.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>

namespace vellumo {

namespace {

// Built once on first use; function-local statics are initialised exactly once
// whichever thread gets here first.
const std::set<std::string, std::less<>>& monthWords()
{
    static const std::set<std::string, std::less<>> words{
        "jan", "january", "feb", "february", "mar", "march", "apr", "april", "may", "jun", "june", "jul",
        "july", "aug", "august", "sep", "sept", "september", "oct", "october", "nov", "november", "dec", "december"};
    return words;
}

// A user-perceived character is judged by its base (first) code point.
bool isLetterOrNumber(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isNumber(UChar32 c)
{
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Each word keeps, per character, whether its base is a number.
struct Word {
    std::string text;
    bool allNumbers = true;
};

std::vector<Word> words(const icu::UnicodeString& lowered)
{
    std::vector<Word> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters)
        return out;
    characters->setText(lowered);
    Word current;
    bool inWord = false;
    auto finish = [&] {
        if (inWord)
            out.push_back(std::move(current));
        current = Word{};
        inWord = false;
    };
    int32_t start = characters->first();
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
        UChar32 base = lowered.char32At(start);
        if (!isLetterOrNumber(base)) {
            finish();
            continue;
        }
        icu::UnicodeString(lowered, start, end - start).toUTF8String(current.text);
        current.allNumbers = current.allNumbers && isNumber(base);
        inWord = true;
    }
    finish();
    return out;
}

// Unicode scalar order after canonical composition: UTF-8 byte order of the NFC forms.
std::string composed(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString normalised = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    std::string out;
    normalised.toUTF8String(out);
    return out;
}

} // namespace

std::optional<std::string> MeetingSeries::key(std::string_view title)
{
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
    lowered.toLower(icu::Locale::getRoot());
    std::vector<Word> pieces = words(lowered);
    while (!pieces.empty() && (pieces.back().allNumbers || monthWords().contains(pieces.back().text)))
        pieces.pop_back();
    if (pieces.empty())
        return std::nullopt;
    std::string out;
    for (const Word& word : pieces) {
        if (!out.empty())
            out += ' ';
        out += word.text;
    }
    return out;
}

MeetingSeries::Cadence MeetingSeries::cadence(const std::vector<Date>& newestFirst)
{
    if (newestFirst.size() < 2)
        return Cadence::once;
    std::vector<double> gaps;
    gaps.reserve(newestFirst.size() - 1);
    for (std::size_t i = 0; i + 1 < newestFirst.size(); ++i) {
        double seconds = std::chrono::duration<double>(newestFirst[i] - newestFirst[i + 1]).count();
        gaps.push_back(seconds / 86400.0);
    }
    std::sort(gaps.begin(), gaps.end());
    std::size_t middle = gaps.size() / 2;
    double median = gaps.size() % 2 == 1 ? gaps[middle] : (gaps[middle - 1] + gaps[middle]) / 2.0;
    if (median < 2.5)
        return Cadence::daily;
    if (median < 9)
        return Cadence::weekly;
    if (median < 17)
        return Cadence::biweekly;
    if (median < 38)
        return Cadence::monthly;
    return Cadence::irregular;
}

std::vector<MeetingSeries::Series> MeetingSeries::detect(const std::vector<Input>& inputs, std::size_t limit)
{
    if (limit == 0)
        return {};
    // Groups in the order their keys first appear, so members keep the given order.
    std::unordered_map<std::string, std::size_t> groupOfKey;
    std::vector<std::pair<std::string, std::vector<const Input*>>> groups;
    for (const Input& input : inputs) {
        if (!input.title)
            continue;
        std::optional<std::string> k = key(*input.title);
        if (!k)
            continue;
        auto [found, added] = groupOfKey.try_emplace(*k, groups.size());
        if (added)
            groups.emplace_back(*k, std::vector<const Input*>{});
        groups[found->second].second.push_back(&input);
    }

    std::vector<Series> series;
    series.reserve(groups.size());
    for (auto& [groupKey, members] : groups) {
        std::stable_sort(members.begin(), members.end(), [](const Input* a, const Input* b) { return a->startedAt > b->startedAt; });
        Series one;
        one.id = groupKey;
        one.name = *members.front()->title;
        one.latest = members.front()->startedAt;
        std::vector<Date> starts;
        for (const Input* member : members) {
            one.meetingIDs.push_back(member->id);
            starts.push_back(member->startedAt);
        }
        one.cadence = cadence(starts);
        series.push_back(std::move(one));
    }

    std::vector<std::string> sortKeys;
    std::vector<std::size_t> order(series.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
        order[i] = i;
        sortKeys.push_back(composed(series[i].id));
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (series[a].latest != series[b].latest)
            return series[a].latest > series[b].latest;
        return sortKeys[a] < sortKeys[b];
    });
    std::vector<Series> out;
    for (std::size_t i = 0; i < order.size() && out.size() < limit; ++i)
        out.push_back(std::move(series[order[i]]));
    return out;
}

} // namespace vellumo
