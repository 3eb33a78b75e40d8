#include "ask/AskResultRows.h"

#include "ask/AskCopy.h"
#include "ask/AskPanelRules.h"

#include "Strings.h"
#include "content/MeetingResultRow.h"
#include "sessions/Transcript.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>

#include <memory>

namespace vellumo {

namespace {

using Folders = std::optional<std::set<std::string>>;

struct Context {
    const Folders& folders;
    const std::string& locale;
    const std::string& timeZone;
};

std::string conjunction(const std::vector<std::string>& items, const std::string& localeTag)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(localeTag, status);
    if (U_FAILURE(status)) locale = icu::Locale::getEnglish();
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> format(icu::ListFormatter::createInstance(locale, status));
    std::vector<icu::UnicodeString> texts;
    for (const auto& item : items) texts.push_back(icu::UnicodeString::fromUTF8(item));
    icu::UnicodeString joined;
    if (format && U_SUCCESS(status)) format->format(texts.data(), static_cast<int32_t>(texts.size()), joined, status);
    std::string out;
    if (U_SUCCESS(status)) joined.toUTF8String(out);
    return out;
}

std::string metadata(const MeetingBrief& meeting, const Context& context)
{
    return ui::MeetingResultRow::metadataLine(askResultDateText(meeting.startedAt, context.locale, context.timeZone),
                                              AskMeetingPresentation::duration(meeting.durationSeconds), meeting.participants,
                                              meeting.hasSummary);
}

AskResultRow meetingRow(const MeetingBrief& meeting, const Context& context)
{
    AskResultRow row;
    row.kind = AskResultRow::Kind::meeting;
    row.available = AskPanelRules::meetingExists(context.folders, meeting.folder);
    row.title = AskMeetingPresentation::title(meeting);
    row.date = askResultDateText(meeting.startedAt, context.locale, context.timeZone);
    row.duration = AskMeetingPresentation::duration(meeting.durationSeconds);
    row.participants = meeting.participants;
    row.summarised = meeting.hasSummary;
    if (!row.available) row.unavailableNote = ui::AskCopy::resultMeetingDeleted();
    const std::string detail = ui::MeetingResultRow::detailLine(metadata(meeting, context), row.unavailableNote);
    row.accessibilityLabel = ui::MeetingResultRow::accessibilityLabel(row.title, detail);
    row.seed = {meeting.folder, 0, std::nullopt};
    return row;
}

AskResultRow digestRow(const MeetingDigest& digest, const Context& context)
{
    const MeetingBrief& meeting = digest.meeting;
    AskResultRow row;
    row.kind = AskResultRow::Kind::digest;
    row.available = AskPanelRules::meetingExists(context.folders, meeting.folder);
    row.title = AskMeetingPresentation::title(meeting);
    const std::string meta = metadata(meeting, context);
    row.meta = AskPanelRules::noteIfDeleted(meta, meeting.folder, context.folders);
    const std::string heading = ui::MeetingResultRow::accessibilityLabel(row.title, meta);
    if (!digest.summary) {
        row.accessibilityLabel = ui::AskCopy::notSummarisedLabel(heading);
    } else {
        row.summary = digest.summary->text;
        const auto& topics = digest.summary->topics;
        const VisibleRows visible = visibleResultRows(topics);
        row.topics = visible.shown;
        if (visible.hidden > 0) row.hiddenTopics = ui::AskCopy::resultHiddenCount(static_cast<std::int64_t>(visible.hidden));
        row.accessibilityLabel =
            ui::AskCopy::digestLabel(heading, digest.summary->text,
                                     topics.empty() ? std::nullopt : std::optional(conjunction(topics, context.locale)));
    }
    row.seed = {meeting.folder, 0, std::nullopt};
    return row;
}

AskResultRow lineRow(const Utterance& line, const Context& context)
{
    AskResultRow row;
    row.kind = AskResultRow::Kind::line;
    row.available = AskPanelRules::meetingExists(context.folders, line.meetingFolder);
    const std::string speaker = line.speakerName ? *line.speakerName : line.label;
    const std::string meeting = AskQuotePresentation::title(line);
    row.time = timestampText(line.startMs);
    row.speaker = AskPanelRules::noteIfDeleted(speaker + " \u00B7 " + meeting, line.meetingFolder, context.folders);
    row.text = line.text;
    row.title = meeting;
    row.accessibilityLabel = ui::AskCopy::quoteLabel(line.text, speaker, row.time, meeting);
    row.seed = AskQuotePresentation::focusSeed(line);
    return row;
}

AskResultRow actionRow(const ActionRow& action, const Context& context)
{
    AskResultRow row;
    row.kind = AskResultRow::Kind::action;
    row.available = AskPanelRules::meetingExists(context.folders, action.meeting.folder);
    const std::string owner = AskActionPresentation::owner(action);
    const std::string meeting = AskActionPresentation::meetingTitle(action);
    row.title = meeting;
    row.text = action.text;
    row.meta = AskPanelRules::noteIfDeleted(ui::AskCopy::actionMeta(owner, meeting), action.meeting.folder, context.folders);
    row.accessibilityLabel = ui::AskCopy::actionLabel(action.text, owner, meeting);
    row.seed = {action.meeting.folder, 0, std::nullopt};
    return row;
}

} // namespace

AskResultBlock AskResultBlock::of(const AskResult& result, const Folders& folders, const std::string& locale,
                                  const std::string& timeZone)
{
    AskResultBlock block;
    if (result.isEmpty()) return block;
    const Context context{folders, locale, timeZone};
    block.kind = Kind::list;
    if (auto meetings = result.as<AskResult::Meetings>()) {
        for (const auto& brief : meetings->briefs) block.rows.push_back(meetingRow(brief, context));
    } else if (auto digest = result.as<AskResult::Digest>()) {
        for (const auto& entry : digest->digests) block.rows.push_back(digestRow(entry, context));
    } else if (auto lines = result.as<AskResult::Utterances>()) {
        for (const auto& line : lines->lines) block.rows.push_back(lineRow(line, context));
    } else if (auto actions = result.as<AskResult::Actions>()) {
        for (const auto& action : actions->rows) block.rows.push_back(actionRow(action, context));
    } else if (auto stats = result.as<AskResult::Stats>()) {
        block.kind = Kind::stats;
        block.stats = AskStatsPresentation::of(stats->stats, locale, timeZone);
    } else if (auto transcript = result.as<AskResult::Transcript>()) {
        block.kind = Kind::transcript;
        block.meeting = meetingRow(transcript->meeting, context);
        block.linesText = Strings::plural("ask.transcript.lines", "Row opening a full transcript from an Ask answer, with its length.",
                                          static_cast<long long>(transcript->lines.size()));
        for (const auto& line : transcript->lines) block.rows.push_back(lineRow(line, context));
    }
    return block;
}

} // namespace vellumo
