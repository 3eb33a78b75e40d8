// The store's services for Ask: what the planner is told exists, the
// retrieval an answer is fetched with, and one meeting read whole.
#include "store/Store.h"

#include "ask/AskContext.h"
#include "ask/AskRetrieval.h"
#include "ask/AskQueries.h"
#include "ask/AskSemanticQueries.h"
#include "queries/PeopleQueries.h"
#include "queries/Queries.h"
#include "search/EmbeddingEngine.h"
#include "search/SemanticIndexError.h"
#include "database/Connection.h"

#include <algorithm>

namespace vellumo {

namespace {

constexpr const char* queryPrefix = "task: search result | query: ";

} // namespace

std::future<AskContext> Store::askContext(SystemTime today, AskCalendar calendar, std::int64_t meetingLimit,
                                          std::size_t seriesLimit)
{
    return performRead([today, calendar = std::move(calendar), meetingLimit, seriesLimit](Connection& connection) {
        MeetingQuery query;
        query.limit = meetingLimit;
        query.offset = 0;
        std::vector<AskContext::Meeting> meetings;
        for (const MeetingRecord& record : Queries::meetings(query, connection)) {
            AskContext::Meeting meeting;
            meeting.id = record.id;
            meeting.startedAt = record.startedAt;
            meeting.title = record.title ? record.title : (record.summary ? record.summary->title : std::nullopt);
            meeting.durationSeconds = record.durationSeconds;
            for (const Participant& participant : record.participants)
                if (participant.speakerName)
                    meeting.participants.push_back(*participant.speakerName);
            meeting.hasSummary = record.summary.has_value();
            meetings.push_back(std::move(meeting));
        }

        AskContext context;
        context.series = MeetingSeries::detect(AskQueries::seriesInputs(connection), seriesLimit);
        for (const Person& person : PeopleQueries::people(connection))
            if (person.state == SpeakerState::named)
                context.speakers.push_back({person.id, person.name, person.isSelf});

        std::stable_sort(meetings.begin(), meetings.end(),
                         [](const AskContext::Meeting& a, const AskContext::Meeting& b) { return a.startedAt > b.startedAt; });
        std::size_t keep = static_cast<std::size_t>(std::max<std::int64_t>(meetingLimit, 1));
        if (meetings.size() > keep)
            meetings.resize(keep);
        context.meetings = std::move(meetings);
        context.today = today;
        context.calendar = calendar;
        return context;
    });
}

std::future<AskResult> Store::askResults(AskPlan plan)
{
    return performRead([plan = std::move(plan)](Connection& connection) { return AskQueries::results(plan, connection); });
}

std::future<AskQueries::MeetingTranscript> Store::meetingTranscript(std::string meetingID)
{
    return performRead([meetingID = std::move(meetingID)](Connection& connection) { return AskQueries::transcript(meetingID, connection); });
}

AskResult Store::semanticSearchNow(const AskPlan& plan, const std::string& queryText, EmbeddingEngine& engine)
{
    const std::string model = engine.model();
    const std::int64_t dimensions = engine.dimensions();
    // The engine works off the store's executor; other operations may run meanwhile.
    std::vector<EmbeddingEngine::Vector> vectors = engine.embed({queryPrefix + queryText}).get();
    if (vectors.empty() || static_cast<std::int64_t>(vectors.front().size()) != dimensions)
        throw SemanticIndexError(SemanticIndexError::Kind::invalidEmbeddingBatch);
    return perform([plan, vector = std::move(vectors.front()), model, dimensions](Connection& connection) {
        return AskSemanticQueries::search(plan, vector, model, dimensions, connection);
    }).get();
}

AskRetrieval Store::semanticSearcher(std::shared_ptr<EmbeddingEngine> engine)
{
    auto semanticFetch = [this, engine](AskPlan plan, std::string queryText, bool semantic) -> std::future<AskResult> {
        const bool byMeaning = semantic && engine && (plan.intent == AskIntent::utterances || plan.intent == AskIntent::digest);
        if (!byMeaning)
            return askResults(std::move(plan));
        // Waiting for the engine happens on a thread of its own, never on the store's executor.
        return background_.start([this, engine, plan = std::move(plan), queryText = std::move(queryText)](std::stop_token) {
            if (plan.intent == AskIntent::utterances)
                return semanticSearchNow(plan, queryText, *engine);
            AskResult plain = askResults(plan).get();
            if (plain.isEmpty() && !plan.filter.text.empty())
                return semanticSearchNow(plan, queryText, *engine);
            return plain;
        });
    };
    auto transcript = [this](std::string meetingID) {
        return perform([meetingID = std::move(meetingID)](Connection& connection) -> AskResult {
            AskQueries::MeetingTranscript transcript = AskQueries::transcript(meetingID, connection);
            auto total = static_cast<std::int64_t>(transcript.lines.size());
            return AskResult::Transcript{std::move(transcript.meeting), std::move(transcript.summary), std::move(transcript.lines), total};
        });
    };
    return AskRetrieval::fromSemanticFetch(std::move(semanticFetch), std::move(transcript));
}

} // namespace vellumo
