/*
 * Writes minutes as lightly marked-up text and converts such text to HTML or chat text. The
 * converters split the text into lines, deal with the "- " of list lines themselves and pass the
 * rest to renderInline. That function finds bold and links and calls back for the rendering, so
 * the output forms share one parser and differ in their callbacks and line handling.
 */
#include "drafts/MinutesFormatter.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vellumo::MinutesFormatter {

namespace {

// The views point into the given text, which must outlive them. Empty lines are kept: "a\n\nb"
// gives "a", "" and "b", and an empty text gives one empty line.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// One pass over the characters keeps the "&" of an entity just written from being escaped again.
// The double quote is covered because html() puts link targets inside a quoted attribute.
std::string escapeHTML(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

bool isAllowedTarget(std::string_view target)
{
    std::string lower(target.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
}

std::string plainText(std::string_view text, bool keepBold, bool keepDash)
{
    const Plain plain = [](std::string_view t) { return std::string(t); };
    const Bold bold = [keepBold](const std::string& t) { return keepBold ? "*" + t + "*" : t; };
    const Link link = [](const std::string& label, std::string_view target) -> std::optional<std::string> {
        return label + " (" + std::string(target) + ")";
    };
    std::string out;
    bool first = true;
    for (std::string_view line : lines(text)) {
        // The break goes between lines, never before the first, so the line count of the input is
        // kept.
        if (!first) out += '\n';
        first = false;
        if (line.starts_with("- "))
            out += (keepDash ? "- " : "\u2022 ") + renderInline(line.substr(2), plain, bold, link);
        else
            out += renderInline(line, plain, bold, link);
    }
    return out;
}

} // namespace

// Blocks are joined by a blank line, while the meta line stays in the headline's block. A list
// without items loses its heading as well. Headline "Plan", summary "Short." and no items give
// "**Plan**\n\nShort.".
std::string format(const MinutesReply& reply, const std::optional<std::string>& metaLine, const MinutesLabels& labels)
{
    std::vector<std::string> blocks;
    blocks.push_back("**" + reply.headline + "**" + (metaLine ? "\n" + *metaLine : ""));
    blocks.push_back(reply.summary);
    auto list = [&](const std::string& heading, const std::vector<std::string>& items) {
        if (items.empty()) return;
        std::string block = "**" + heading + "**";
        for (const std::string& item : items) block += "\n- " + item;
        blocks.push_back(block);
    };
    list(labels.decisions, reply.decisions);
    std::vector<std::string> actions;
    // Owner "Ana" with text "Send plan" becomes "Ana: Send plan".
    for (const ActionItem& action : reply.actions) actions.push_back(action.owner ? *action.owner + ": " + action.text : action.text);
    list(labels.actions, actions);
    list(labels.questions, reply.questions);
    std::string text;
    for (std::size_t i = 0; i < blocks.size(); ++i) text += (i ? "\n\n" : "") + blocks[i];
    return text;
}

// Scans from the left and collects ordinary characters in pending, which is flushed before each
// piece of markup so that the output keeps its order. Each turn removes at least one character, so
// the loop ends even on broken markup.
std::string renderInline(std::string_view text, const Plain& plain, const Bold& bold, const Link& link)
{
    std::string out;
    std::string pending;
    auto flush = [&] {
        if (!pending.empty()) out += plain(pending);
        pending.clear();
    };
    std::string_view rest = text;
    while (!rest.empty()) {
        if (rest.starts_with("**")) {
            // In "**a** b" close is 3, the inner text is "a" and five characters are removed,
            // leaving " b". Without a closing pair the asterisks end up as plain text.
            std::size_t close = rest.find("**", 2);
            if (close != std::string_view::npos) {
                flush();
                out += bold(renderInline(rest.substr(2, close - 2), plain, bold, link));
                rest.remove_prefix(close + 2);
                continue;
            }
        }
        if (rest.starts_with("[")) {
            // In "[ab](x)" middle is 3 and close is 6, which gives the label "ab" and the target
            // "x", and seven characters are removed.
            std::size_t middle = rest.find("](");
            if (middle != std::string_view::npos) {
                std::size_t close = rest.find(')', middle + 2);
                if (close != std::string_view::npos) {
                    std::string_view label = rest.substr(1, middle - 1);
                    std::string_view target = rest.substr(middle + 2, close - middle - 2);
                    // A "]" in the label means that the "](" belongs to a later bracket. In "[x]
                    // [ab](y)" the first "[" becomes plain text and the scan goes on to find the
                    // real link.
                    if (label.find(']') == std::string_view::npos) {
                        // Flushing waits until the link is accepted. A refused one stays in the
                        // text as it was written, character by character through plain.
                        if (std::optional<std::string> rendered = link(plain(label), target)) {
                            flush();
                            out += *rendered;
                            rest.remove_prefix(close + 1);
                            continue;
                        }
                    }
                }
            }
        }
        pending += rest.front();
        rest.remove_prefix(1);
    }
    flush();
    return out;
}

std::string html(std::string_view text)
{
    const Plain plain = [](std::string_view t) { return escapeHTML(t); };
    const Bold bold = [](const std::string& t) { return "<b>" + t + "</b>"; };
    // The label has already been through plain and so is escaped; the target arrives raw and is
    // escaped here.
    const Link link = [](const std::string& label, std::string_view target) -> std::optional<std::string> {
        if (!isAllowedTarget(target)) return std::nullopt;
        return "<a href=\"" + escapeHTML(target) + "\">" + label + "</a>";
    };
    std::string out;
    bool inList = false;
    for (std::string_view line : lines(text)) {
        if (line.starts_with("- ")) {
            if (!inList) out += "<ul>";
            inList = true;
            out += "<li>" + renderInline(line.substr(2), plain, bold, link) + "</li>";
            continue;
        }
        // Any line that is not a list item ends the list, so a blank line between two items gives
        // two lists.
        if (inList) out += "</ul>";
        inList = false;
        if (line.find_first_not_of(" \t") != std::string_view::npos)
            out += "<p>" + renderInline(line, plain, bold, link) + "</p>";
    }
    // Closes a list that runs to the end of the text.
    if (inList) out += "</ul>";
    return out;
}

std::string slackText(std::string_view text) { return plainText(text, true, false); }

std::string teamsText(std::string_view text) { return plainText(text, false, true); }

} // namespace vellumo::MinutesFormatter
