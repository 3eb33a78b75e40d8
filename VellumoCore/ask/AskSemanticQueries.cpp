/*
 * Finds transcript lines close in meaning to a question and merges them with the lines a text
 * search finds. A search filters the stored chunk vectors in SQL, scores them in memory by cosine
 * similarity, keeps the best chunks and resolves those to lines, which follow the full-text lines
 * without repeats. The same transcript query is handed to both halves. Conditions and bound values
 * are built side by side, and since the placeholders are positional the two must grow in the same
 * order.
 */
#include "ask/AskSemanticQueries.h"

#include "queries/Queries.h"
#include "speakers/VectorCoding.h"
#include "database/Connection.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

namespace vellumo {

namespace {

// n copies of "?" joined by ", ".
std::string placeholders(std::size_t n)
{
    // Three gives "?, ?, ?" and zero gives an empty string, so callers test for an empty id list
    // before building the clause.
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += i == 0 ? "?" : ", ?";
    return out;
}

// "<column> IN (?, ...)" with each id bound as text.
void addIn(std::vector<std::string>& conditions, std::vector<SQLValue>& values, const char* column,
           const std::vector<std::string>& ids)
{
    conditions.push_back(std::string(column) + " IN (" + placeholders(ids.size()) + ")");
    for (const std::string& id : ids)
        values.emplace_back(id);
}

std::string joined(const std::vector<std::string>& conditions, const char* separator)
{
    std::string out;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        if (i > 0)
            out += separator;
        out += conditions[i];
    }
    return out;
}

} // namespace

std::optional<float> AskSemanticQueries::score(const std::vector<float>& query, const std::vector<float>& candidate)
{
    // The length check also keeps the loop inside the candidate, which is indexed by the query's
    // length.
    if (query.empty() || query.size() != candidate.size())
        return std::nullopt;
    float d = 0, q = 0, c = 0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        d += query[i] * candidate[i];
        q += query[i] * query[i];
        c += candidate[i] * candidate[i];
    }
    // Written as a negated comparison so that NaN, which fails every ordering test, is refused
    // along with a zero sum before the division.
    if (!(q > 0) || !(c > 0))
        return std::nullopt;
    // For (3, 4) and (4, 3) the dot product is 24 and both sums are 25, giving 24 / sqrt(625) =
    // 0.96.
    return d / std::sqrt(q * c);
}

std::vector<AskSemanticQueries::Candidate> AskSemanticQueries::candidates(const TranscriptQuery& query, const std::string& model,
                                                                         std::int64_t dimensions, Connection& connection)
{
    std::vector<std::string> conditions{"cv.model = ?", "cv.dim = ?", "tc.variant = ?"};
    std::vector<SQLValue> values{model, dimensions, std::string(variantText(query.variant))};
    if (!query.meetingIDs.empty())
        addIn(conditions, values, "tc.meeting_id", query.meetingIDs);
    if (query.dateRange) {
        // BETWEEN takes in both ends, so a meeting that starts exactly on either bound, in whole
        // seconds, qualifies.
        conditions.push_back("m.started_at BETWEEN ? AND ?");
        values.emplace_back(wholeSeconds(query.dateRange->lowerBound));
        values.emplace_back(wholeSeconds(query.dateRange->upperBound));
    }
    if (!query.speakerIDs.empty()) {
        // One segment by one of the people is enough for the chunk to qualify. EXISTS adds no
        // rows, where a plain join would repeat the chunk for each matching segment. Lines by
        // others in the chunk are dropped later, in chunkUtterances.
        conditions.push_back("EXISTS (\n"
                             "  SELECT 1 FROM segments sx\n"
                             "  JOIN participations px\n"
                             "    ON px.meeting_id = sx.meeting_id AND px.label = sx.label\n"
                             "  WHERE sx.meeting_id = tc.meeting_id AND sx.variant = tc.variant\n"
                             "    AND sx.ordinal BETWEEN tc.first_segment AND tc.last_segment\n"
                             "    AND px.speaker_id IN (" +
                             placeholders(query.speakerIDs.size()) + ")\n)");
        for (const std::string& id : query.speakerIDs)
            values.emplace_back(id);
    }
    const std::string sql = "SELECT tc.id AS chunk_id, cv.vector AS vector\n"
                            "FROM transcript_chunks tc\n"
                            "JOIN chunk_vectors cv ON cv.chunk_id = tc.id\n"
                            "JOIN meetings m ON m.id = tc.meeting_id\n"
                            "WHERE " +
                            joined(conditions, " AND ");
    std::vector<Candidate> out;
    for (const Row& row : connection.query(sql, values)) {
        auto id = row.int64("chunk_id");
        auto blob = row.blob("vector");
        if (!id || !blob)
            continue;
        // A vector that cannot be decoded, or whose real length disagrees with the dimension asked
        // for, is left out and not raised as an error, so one bad row does not stop the search.
        auto vector = VectorCoding::decode(*blob);
        if (!vector || static_cast<std::int64_t>(vector->size()) != dimensions)
            continue;
        out.push_back({*id, std::move(*vector)});
    }
    return out;
}

std::vector<std::int64_t> AskSemanticQueries::followingChunks(const std::vector<std::int64_t>& chunkIDs, Connection& connection)
{
    if (chunkIDs.empty())
        return {};
    std::vector<SQLValue> values(chunkIDs.begin(), chunkIDs.end());
    const std::string sql = "SELECT tc.id AS chunk_id, following.id AS following_id\n"
                            "FROM transcript_chunks tc\n"
                            "LEFT JOIN transcript_chunks following\n"
                            "  ON following.meeting_id = tc.meeting_id\n"
                            "  AND following.variant = tc.variant\n"
                            "  AND following.start_ms = tc.end_ms\n"
                            "WHERE tc.id IN (" +
                            placeholders(chunkIDs.size()) + ")";
    // A chunk with nothing after it comes back from the left join with a null following_id and
    // gets no entry.
    std::map<std::int64_t, std::int64_t> following;
    for (const Row& row : connection.query(sql, values)) {
        auto id = row.int64("chunk_id");
        auto next = row.int64("following_id");
        if (id && next)
            following[*id] = *next;
    }
    std::vector<std::int64_t> out = chunkIDs;
    std::set<std::int64_t> listed(chunkIDs.begin(), chunkIDs.end());
    // Only the ids passed in are followed, so the list grows by one step and does not run on
    // through the meeting. Given 7 and 3, with 8 after 7 and 7 after 3, the result is 7, 3, 8: the
    // follower of 3 is already listed.
    for (std::int64_t id : chunkIDs) {
        auto found = following.find(id);
        if (found != following.end() && listed.insert(found->second).second)
            out.push_back(found->second);
    }
    return out;
}

std::vector<Utterance> AskSemanticQueries::chunkUtterances(const std::vector<std::int64_t>& chunkIDs, const TranscriptQuery& query,
                                                           Connection& connection)
{
    if (chunkIDs.empty())
        return {};
    std::vector<std::string> conditions{"tc.id IN (" + placeholders(chunkIDs.size()) + ")", "s.variant = ?"};
    // The values follow the order of the conditions: chunk ids, then the variant, then the people.
    std::vector<SQLValue> values(chunkIDs.begin(), chunkIDs.end());
    values.emplace_back(std::string(variantText(query.variant)));
    // A label bound to no one has a null speaker_id after the left join, so its lines drop out
    // once people are asked for and stay otherwise.
    if (!query.speakerIDs.empty())
        addIn(conditions, values, "p.speaker_id", query.speakerIDs);
    const std::string sql = "SELECT tc.id AS chunk_id,\n"
                            "       m.id AS meeting_id, m.folder AS folder, m.title AS title,\n"
                            "       m.started_at AS started_at, s.label AS label,\n"
                            "       p.speaker_id AS speaker_id, k.name AS speaker_name,\n"
                            "       s.start_ms AS start_ms, s.end_ms AS end_ms, s.text AS text,\n"
                            "       NULL AS snippet, s.ordinal AS ordinal\n"
                            "FROM transcript_chunks tc\n"
                            "JOIN meetings m ON m.id = tc.meeting_id\n"
                            "JOIN segments s ON s.meeting_id = tc.meeting_id\n"
                            "  AND s.variant = tc.variant\n"
                            "  AND s.ordinal BETWEEN tc.first_segment AND tc.last_segment\n"
                            "LEFT JOIN participations p\n"
                            "  ON p.meeting_id = s.meeting_id AND p.label = s.label\n"
                            "LEFT JOIN speakers k ON k.id = p.speaker_id\n"
                            "WHERE " +
                            joined(conditions, " AND ") + "\nORDER BY s.ordinal ASC, s.id ASC";
    // The statement orders lines by ordinal across all the chunks, so they are regrouped here and
    // then emitted in the order of chunkIDs, which carries the ranking.
    std::map<std::int64_t, std::vector<Utterance>> byChunk;
    for (const Row& row : connection.query(sql, values))
        byChunk[row.int64("chunk_id").value_or(-1)].push_back(Utterance::initFromRow(row));
    std::vector<Utterance> out;
    for (std::int64_t id : chunkIDs) {
        auto found = byChunk.find(id);
        if (found != byChunk.end())
            out.insert(out.end(), found->second.begin(), found->second.end());
    }
    return out;
}

AskResult AskSemanticQueries::search(const AskPlan& plan, const std::vector<float>& queryVector, const std::string& model,
                                     std::int64_t dimensions, Connection& connection)
{
    TranscriptQuery query = plan.transcriptQuery(Order::bestMatch);
    std::vector<Utterance> fullText = Queries::utterances(query, connection);
    std::int64_t fullTextTotal = Queries::countUtterances(query, connection);

    std::vector<std::pair<std::int64_t, float>> scored;
    for (const Candidate& candidate : candidates(query, model, dimensions, connection))
        if (auto s = score(queryVector, candidate.vector))
            scored.emplace_back(candidate.chunkID, *s);
    // Best score first; chunks with equal scores keep the order the database returned them in.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < scored.size() && i < rankedChunks; ++i)
        ids.push_back(scored[i].first);
    // Followers are added behind the ranked chunks, so a digest resolves at most twenty chunks and
    // the added context never comes ahead of a ranked one.
    if (plan.intent == AskIntent::digest)
        ids = followingChunks(ids, connection);
    std::vector<Utterance> semantic = chunkUtterances(ids, query, connection);

    // A line is the same line when its meeting and start are.
    std::unordered_set<std::string> seen;
    std::vector<Utterance> kept;
    // The first copy of a line wins, so a line found both ways keeps its full-text form and its
    // place among the full-text lines.
    auto keep = [&](const Utterance& line) {
        if (seen.insert(line.meetingID + "@" + std::to_string(line.startMs)).second)
            kept.push_back(line);
    };
    for (const Utterance& line : fullText)
        keep(line);
    for (const Utterance& line : semantic)
        keep(line);

    AskResult::Utterances out;
    // Counted before the cut to lineLimit. With 12 full-text lines held of 30 matched and 5 new
    // semantic lines, kept holds 17 and the total becomes 35. Repeats among the full-text lines
    // can make the difference negative, and the clamp keeps the total from sinking below the
    // full-text count.
    std::int64_t added = static_cast<std::int64_t>(kept.size()) - static_cast<std::int64_t>(fullText.size());
    out.total = fullTextTotal + std::max<std::int64_t>(0, added);
    if (kept.size() > lineLimit)
        kept.resize(lineLimit);
    out.lines = std::move(kept);
    return out;
}

} // namespace vellumo
