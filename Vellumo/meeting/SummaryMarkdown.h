#pragma once

#include "summaries/MeetingSummary.h"
#include "summaries/SummaryEdits.h"

#include <optional>
#include <string>

namespace vellumo {

// A summary as the Markdown the reader copies out: the whole summary, one section, and the
// action points as a checklist. The summary's own texts go out verbatim.
namespace SummaryMarkdown {
std::string markdown(const MeetingSummary& summary);
std::optional<std::string> sectionMarkdown(const MeetingSummary& summary, SummarySection section);
std::optional<std::string> actionChecklist(const MeetingSummary& summary);

// What a copy button of the summary pane takes.
enum class Piece { summary, section, checklist, row };
// The text of one piece: a section's Markdown, or a row as plain words (an action point's
// without its owner); none for a section or row the summary does not hold.
std::optional<std::string> piece(const MeetingSummary& summary, Piece piece, std::optional<SummarySection> section = {},
                                 int row = -1);
} // namespace SummaryMarkdown

// The little Markdown a language model writes into a summary, drawn as Qt's rich text (styled
// text has no fixed-width face for code):
// paragraphs and line breaks, "- " bullets, **bold**, *italic* or _italic_, `code`, and
// [links](https://…) whose address is https or mailto. Everything else is shown as written:
// every character of the input that is not one of those marks is escaped, so no tag, entity or
// other address from the text reaches the rich-text engine.
namespace MarkdownText {
std::string toStyledText(const std::string& markdown);
// The same text with its marks taken out, for accessibility and plain copies.
std::string toPlainText(const std::string& markdown);
} // namespace MarkdownText

} // namespace vellumo
