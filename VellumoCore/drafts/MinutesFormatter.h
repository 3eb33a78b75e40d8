#pragma once

#include "drafts/MinutesReply.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// The localised section headings of the minutes.
struct MinutesLabels {
    std::string attendees;
    std::string decisions;
    std::string actions;
    std::string questions;
    bool operator==(const MinutesLabels&) const = default;
};

// Minutes as chat text with three kinds of markup (a "- " list line, "**bold**" and
// "[label](target)" links) and their conversions for the copy buttons. Pure functions.
namespace MinutesFormatter {

std::string format(const MinutesReply& reply, const std::optional<std::string>& metaLine, const MinutesLabels& labels);

// An HTML fragment: escaped text, <p> per non-empty line, <ul> per run of list lines,
// and links only to http, https and mailto targets.
std::string html(std::string_view text);
// Bullets, *bold*, and links as "label (target)".
std::string slackText(std::string_view text);
// "- " lists, bold dropped, links as "label (target)".
std::string teamsText(std::string_view text);

using Plain = std::function<std::string(std::string_view)>;
using Bold = std::function<std::string(const std::string&)>;
// The rendered label and the raw target; none refuses the link.
using Link = std::function<std::optional<std::string>(const std::string&, std::string_view)>;
std::string renderInline(std::string_view text, const Plain& plain, const Bold& bold, const Link& link);

} // namespace MinutesFormatter

} // namespace vellumo
