#include "ask/AskResultPresentation.h"

#include "ask/AskCopy.h"

#include "Strings.h"
#include "sessions/Session.h"
#include "sessions/Transcript.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace vellumo {

std::vector<AskExample> askExamples()
{
    using S = Strings;
    return {
        {S::localized("ask.example.meetings.question", "Example: the list shape."),
         S::localized("ask.example.meetings.shape", "What the list example returns."), "list"},
        {S::localized("ask.example.digest.question", "Example: the digest shape."),
         S::localized("ask.example.digest.shape", "What the digest example returns."), "alignLeft"},
        {S::localized("ask.example.quotes.question", "Example: the quoted-lines shape."),
         S::localized("ask.example.quotes.shape", "What the quotes example returns."), "quote"},
        {S::localized("ask.example.actions.question", "Example: the action-points shape."),
         S::localized("ask.example.actions.shape", "What the actions example returns."), "squareCheck"},
        {S::localized("ask.example.stats.question", "Example: the statistics shape."),
         S::localized("ask.example.stats.shape", "What the statistics example returns."), "clock"},
    };
}

AskResultShape askResultShape(const AskResult& result)
{
    struct Visitor {
        AskResultShape operator()(const AskResult::Meetings&) const { return AskResultShape::meetings; }
        AskResultShape operator()(const AskResult::Digest&) const { return AskResultShape::digest; }
        AskResultShape operator()(const AskResult::Utterances&) const { return AskResultShape::lines; }
        AskResultShape operator()(const AskResult::Actions&) const { return AskResultShape::actions; }
        AskResultShape operator()(const AskResult::Stats&) const { return AskResultShape::stats; }
        AskResultShape operator()(const AskResult::Transcript&) const { return AskResultShape::lines; }
    };
    return std::visit(Visitor{}, result.value);
}

std::string askResultDateText(SystemTime date, const std::string& localeTag, const std::string& timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(localeTag, status);
    if (U_FAILURE(status)) locale = icu::Locale::getEnglish();
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    if (!format) return {};
    if (!timeZone.empty())
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(millis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

namespace AskMeetingPresentation {

std::string title(const MeetingBrief& meeting) { return Session::displayTitle(meeting.title, meeting.startedAt, meeting.folder); }

std::string duration(std::int64_t seconds) { return timestampText(std::max<std::int64_t>(seconds, 0) * 1000); }

} // namespace AskMeetingPresentation

AskDigestPresentation AskDigestPresentation::of(const MeetingDigest& digest)
{
    if (!digest.summary) return {};
    return {true, digest.summary->text, digest.summary->topics};
}

VisibleRows visibleResultRows(const std::vector<std::string>& rows)
{
    if (rows.size() < 5) return {rows, 0};
    return {std::vector<std::string>(rows.begin(), rows.begin() + 4), rows.size() - 4};
}

namespace AskQuotePresentation {

std::string title(const Utterance& line) { return Session::displayTitle(line.meetingTitle, line.startedAt, line.meetingFolder); }

TranscriptFocusSeed focusSeed(const Utterance& line) { return {line.meetingFolder, line.startMs, line.label}; }

} // namespace AskQuotePresentation

namespace AskActionPresentation {

std::string owner(const ActionRow& row)
{
    if (row.owner) return *row.owner;
    return Strings::localized("ask.action.unassigned", "An action item with no assigned owner.");
}

std::string meetingTitle(const ActionRow& row) { return AskMeetingPresentation::title(row.meeting); }

} // namespace AskActionPresentation

AskStatsPresentation AskStatsPresentation::of(const AskStats& stats, const std::string& locale, const std::string& timeZone)
{
    AskStatsPresentation out;
    out.headline = ui::AskCopy::statsHeadline(ui::AskCopy::statsMeetings(stats.meetings), AskMeetingPresentation::duration(stats.totalSeconds));
    if (stats.range) {
        const std::string first = askResultDateText(stats.range->lowerBound, locale, timeZone);
        const std::string last = askResultDateText(stats.range->upperBound, locale, timeZone);
        out.actualRange = first == last ? first : ui::AskCopy::statsRange(first, last);
    }
    for (const auto& person : stats.people)
        out.people.push_back({person.id, person.name, ui::AskCopy::statsMeetings(person.meetings), AskMeetingPresentation::duration(person.seconds)});
    return out;
}

AskDisclosure AskDisclosure::of(std::int64_t count, bool expanded, std::int64_t limit)
{
    if (expanded) return {true, 0, count};
    return {false, std::min(count, limit), count};
}

std::optional<std::string> AskDisclosure::toggleLabel() const
{
    if (expanded) return ui::AskCopy::resultShowFewer();
    if (total < 5) return std::nullopt;
    return ui::AskCopy::resultShowAll(total);
}

} // namespace vellumo
