#include "queries/SegmentMatch.h"

#include "database/Connection.h"

namespace vellumo {

std::map<std::string, SegmentMatch> SegmentMatch::matches(const std::string& expression, Connection& connection)
{
    // Per meeting: the number of matching lines and the best-ranked one,
    // the earliest of equally ranked lines.
    static const std::string sql =
        "SELECT folder, n, label, start_ms, end_ms, text FROM (\n"
        "  SELECT m.folder AS folder, s.label AS label, s.start_ms AS start_ms,\n"
        "         s.end_ms AS end_ms, s.text AS text,\n"
        "         COUNT(*) OVER (PARTITION BY s.meeting_id) AS n,\n"
        "         ROW_NUMBER() OVER (\n"
        "           PARTITION BY s.meeting_id ORDER BY bm25(segments_fts) ASC, s.start_ms ASC\n"
        "         ) AS rnk\n"
        "  FROM segments s\n"
        "  JOIN segments_fts f ON f.rowid = s.id\n"
        "  JOIN meetings m ON m.id = s.meeting_id\n"
        "  WHERE segments_fts MATCH ? AND s.variant = ?\n"
        ") WHERE rnk = 1";

    std::map<std::string, SegmentMatch> result;
    for (const Row& row : connection.query(sql, {expression, "original"})) {
        auto folder = row.string("folder");
        auto count = row.int64("n");
        auto label = row.string("label");
        auto start = row.int64("start_ms");
        auto end = row.int64("end_ms");
        auto text = row.string("text");
        if (!folder || !count || !label || !start || !end || !text)
            continue;
        result.emplace(std::move(*folder), SegmentMatch{*count, std::move(*label), *start, *end, std::move(*text)});
    }
    return result;
}

} // namespace vellumo
