#include "meeting/SummaryMarkdown.h"

#include "meeting/SummaryCopy.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace vellumo {

namespace {

std::string joined(const std::vector<std::string>& lines, std::string_view separator)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

std::string actionLine(const ActionItem& item)
{
    if (item.owner) return "**" + *item.owner + ":** " + item.text;
    return item.text;
}

std::string listSection(const std::string& heading, const std::vector<std::string>& rows)
{
    std::vector<std::string> lines{"## " + heading, ""};
    if (rows.empty()) lines.emplace_back("_None._");
    for (const auto& row : rows) lines.push_back("- " + row);
    lines.emplace_back("");
    // The last line is empty: the text ends with one line feed.
    return joined(lines, "\n");
}

} // namespace

namespace SummaryMarkdown {

std::optional<std::string> sectionMarkdown(const MeetingSummary& summary, SummarySection section)
{
    switch (section) {
    case SummarySection::decisions:
        if (!summary.decisions) return std::nullopt;
        return listSection(ui::SummaryCopy::sectionDecisions(), *summary.decisions);
    case SummarySection::questions:
        if (!summary.questions) return std::nullopt;
        return listSection(ui::SummaryCopy::sectionOpenQuestions(), *summary.questions);
    case SummarySection::actions: {
        std::vector<std::string> rows;
        for (const auto& item : summary.actions) rows.push_back(actionLine(item));
        return listSection(ui::SummaryCopy::sectionActionPoints(), rows);
    }
    case SummarySection::topics: {
        if (!summary.topics || summary.topics->empty()) return std::nullopt;
        const auto& topics = *summary.topics;
        const auto keys = summary.validHighlights();
        std::vector<std::string> lines;
        if (keys.empty()) {
            std::vector<std::string> quoted;
            for (const auto& topic : topics) quoted.push_back("`" + topic + "`");
            lines = {"## " + ui::SummaryCopy::sectionTopics(), "", joined(quoted, " \u00B7 "), ""};
        } else {
            lines = {"## " + ui::SummaryCopy::sectionKeyPoints(), ""};
            std::set<std::int64_t> isKey(keys.begin(), keys.end());
            for (auto index : keys) lines.push_back("- " + topics[static_cast<std::size_t>(index)]);
            if (isKey.size() < topics.size()) {
                lines.insert(lines.end(), {"", "## " + ui::SummaryCopy::sectionOtherTopics(), ""});
                for (std::size_t i = 0; i < topics.size(); ++i)
                    if (!isKey.contains(static_cast<std::int64_t>(i))) lines.push_back("- " + topics[i]);
            }
            lines.emplace_back("");
        }
        return joined(lines, "\n");
    }
    }
    return std::nullopt;
}

std::string markdown(const MeetingSummary& summary)
{
    std::vector<std::string> parts;
    if (summary.title) parts.push_back("# " + *summary.title + "\n");
    parts.push_back("## " + ui::SummaryCopy::proseLabel() + "\n\n" + summary.summary + "\n");
    for (auto section : {SummarySection::decisions, SummarySection::topics, SummarySection::actions,
                         SummarySection::questions})
        if (auto text = sectionMarkdown(summary, section)) parts.push_back(*text);
    // Each part ends in a line feed; joining with one more leaves one empty line between them.
    return joined(parts, "\n");
}

std::optional<std::string> actionChecklist(const MeetingSummary& summary)
{
    if (summary.actions.empty()) return std::nullopt;
    std::vector<std::string> lines;
    for (const auto& item : summary.actions) lines.push_back("- [ ] " + actionLine(item));
    return joined(lines, "\n");
}


std::optional<std::string> piece(const MeetingSummary& summary, Piece piece, std::optional<SummarySection> section, int row)
{
    switch (piece) {
    case Piece::summary: return markdown(summary);
    case Piece::checklist: return actionChecklist(summary);
    case Piece::section: return section ? sectionMarkdown(summary, *section) : std::nullopt;
    case Piece::row: break;
    }
    if (!section || row < 0) return std::nullopt;
    const auto place = static_cast<std::size_t>(row);
    // A row goes out as plain text: an action point's words without its owner.
    if (*section == SummarySection::actions)
        return place < summary.actions.size() ? std::optional(summary.actions[place].text) : std::nullopt;
    const auto rows = SummaryEdits{}.rows(*section, summary);
    return place < rows.size() ? std::optional(rows[place]) : std::nullopt;
}
} // namespace SummaryMarkdown

namespace MarkdownText {

namespace {

void escapeInto(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

bool isSafeAddress(std::string_view address)
{
    auto startsWith = [&](std::string_view prefix) {
        if (address.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
        return true;
    };
    if (address.find_first_of(" \t\r\n\"'<>\\") != std::string_view::npos) return false;
    return (startsWith("https://") && address.size() > 8) || (startsWith("mailto:") && address.size() > 7);
}

// Inline marks of one line. Delimiters with no closer to their right are remembered, so a line
// of ten thousand unmatched marks is read once, not once per mark.
class Inline {
public:
    Inline(std::string& out, bool styled) : out_(out), styled_(styled) {}

    void run(std::string_view text, int depth)
    {
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '`') {
                if (auto end = closer(text, i + 1, "`")) {
                    open("<tt>");
                    plain(text.substr(i + 1, *end - i - 1));
                    open("</tt>");
                    i = *end + 1;
                    continue;
                }
            } else if ((c == '*' || c == '_') && depth < maxDepth) {
                const bool strong = i + 1 < text.size() && text[i + 1] == c;
                const std::string marker = strong ? std::string(2, c) : std::string(1, c);
                if (i + marker.size() < text.size() && text[i + marker.size()] != ' ') {
                    if (auto end = closer(text, i + marker.size(), marker); end && *end > i + marker.size()) {
                        open(strong ? "<b>" : "<i>");
                        run(text.substr(i + marker.size(), *end - i - marker.size()), depth + 1);
                        open(strong ? "</b>" : "</i>");
                        i = *end + marker.size();
                        continue;
                    }
                }
            } else if (c == '[' && depth < maxDepth) {
                if (auto link = readLink(text, i)) {
                    if (styled_ && isSafeAddress(link->address)) {
                        out_ += "<a href=\"";
                        escapeInto(out_, link->address);
                        out_ += "\">";
                        run(link->label, depth + 1);
                        out_ += "</a>";
                    } else {
                        // An address we would not open is dropped; its words stay.
                        run(link->label, depth + 1);
                    }
                    i = link->end;
                    continue;
                }
            }
            plain(text.substr(i, 1));
            ++i;
        }
    }

private:
    static constexpr int maxDepth = 4;
    struct Link {
        std::string_view label;
        std::string_view address;
        std::size_t end = 0;
    };

    // No closer from `from` on means none from any later place in the same text either.
    std::optional<std::size_t> closer(std::string_view text, std::size_t from, const std::string& marker)
    {
        const auto key = std::make_pair(static_cast<const void*>(text.data() + text.size()), marker);
        const auto known = missing_.find(key);
        if (known != missing_.end() && from >= known->second) return std::nullopt;
        const auto at = text.find(marker, from);
        if (at != std::string_view::npos) return at;
        if (known == missing_.end()) missing_.emplace(key, from);
        else known->second = std::min(known->second, from);
        return std::nullopt;
    }

    std::optional<Link> readLink(std::string_view text, std::size_t at)
    {
        auto close = closer(text, at + 1, "]");
        if (!close || *close + 1 >= text.size() || text[*close + 1] != '(') return std::nullopt;
        auto end = closer(text, *close + 2, ")");
        if (!end) return std::nullopt;
        return Link{text.substr(at + 1, *close - at - 1), text.substr(*close + 2, *end - *close - 2), *end + 1};
    }

    void open(const char* tag)
    {
        if (styled_) out_ += tag;
    }
    void plain(std::string_view text)
    {
        if (styled_) escapeInto(out_, text);
        else out_ += text;
    }

    std::string& out_;
    bool styled_;
    std::map<std::pair<const void*, std::string>, std::size_t> missing_;
};

std::string render(const std::string& markdown, bool styled)
{
    std::string out;
    out.reserve(markdown.size() + markdown.size() / 4);
    std::size_t start = 0;
    bool first = true;
    while (start <= markdown.size()) {
        auto end = markdown.find('\n', start);
        if (end == std::string::npos) end = markdown.size();
        std::string_view line(markdown.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!first) out += styled ? "<br>" : "\n";
        first = false;
        Inline marks(out, styled);
        if (line.size() >= 2 && (line[0] == '-' || line[0] == '*') && line[1] == ' ') {
            out += "\u2022 ";
            marks.run(line.substr(2), 0);
        } else if (!line.empty() && line[0] == '#') {
            std::size_t level = line.find_first_not_of('#');
            if (level != std::string_view::npos && level <= 6 && line[level] == ' ') {
                if (styled) out += "<b>";
                marks.run(line.substr(level + 1), 1);
                if (styled) out += "</b>";
            } else {
                marks.run(line, 0);
            }
        } else {
            marks.run(line, 0);
        }
        if (end == markdown.size()) break;
        start = end + 1;
    }
    return out;
}

} // namespace

std::string toStyledText(const std::string& markdown) { return render(markdown, true); }
std::string toPlainText(const std::string& markdown) { return render(markdown, false); }

} // namespace MarkdownText

} // namespace vellumo
