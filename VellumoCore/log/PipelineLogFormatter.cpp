/*
 * Lays out a record as a single line of aligned columns: time, severity letter, stage, session,
 * message. line puts the timestamp in front of body, and body can be used alone where the time is
 * not wanted.
 */
#include "log/PipelineLogFormatter.h"

#include <algorithm>

namespace vellumo {

std::size_t PipelineLogFormatter::stageColumnWidth()
{
    // Worked out once, on the first call, from the stage names themselves, so a longer name added
    // to PipelineStages::all widens the column.
    static const std::size_t width = [] {
        std::size_t longest = 0;
        for (PipelineStage stage : PipelineStages::all) longest = std::max(longest, toString(stage).size());
        return longest;
    }();
    return width;
}

std::string PipelineLogFormatter::timestamp(SystemTime time) { return Iso8601::format(time); }

std::string PipelineLogFormatter::flattenLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            // Takes the LF together with its CR, so "a\r\nb" becomes "a b" with one space, not
            // two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out.push_back(' ');
        } else if (c == '\n') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string PipelineLogFormatter::body(const PipelineLogRecord& record)
{
    std::string out;
    // The columns before the message take 35 bytes when the session is 15 bytes or shorter: 1 + 2
    // + 13 + 2 + 15 + 2. Longer sessions just make the string grow.
    out.reserve(40 + record.message.size());
    out += letter(record.severity);
    out += "  ";
    std::string_view stage = toString(record.stage);
    out += stage;
    // The subtraction is unsigned, so no stage name may be longer than the column width.
    out.append(stageColumnWidth() - stage.size(), ' ');
    out += "  ";
    std::string_view session = record.session ? std::string_view(*record.session) : std::string_view("-");
    out += session;
    // The column counts characters, not bytes.
    std::size_t characters = 0;
    // UTF-8 continuation bytes have the top bits 10 and are skipped, so "Zoë" is 4 bytes but
    // counts as 3 and gets 12 spaces of padding.
    for (unsigned char c : session)
        if ((c & 0xC0) != 0x80) ++characters;
    if (characters < sessionColumnWidth) out.append(sessionColumnWidth - characters, ' ');
    out += "  ";
    out += flattenLineBreaks(record.message);
    return out;
}

std::string PipelineLogFormatter::line(const PipelineLogRecord& record)
{
    return timestamp(record.timestamp) + "  " + body(record);
}

} // namespace vellumo
