#pragma once

#include "ask/AskPlan.h"
#include "ask/AskResult.h"

#include <functional>
#include <future>
#include <string>

namespace vellumo {

// How an Ask run reaches the index: three functions that do their database
// work on the store's executor and hand the result (or the error) back
// through a future. The run never touches the database itself.
struct AskRetrieval {
    // The plan's records by words alone.
    std::function<std::future<AskResult>(AskPlan plan)> fetch;
    // The plan's records, by meaning as well when `semantic` is set, an
    // embedding engine is present and the intent allows it.
    std::function<std::future<AskResult>(AskPlan plan, std::string queryText, bool semantic)> semanticFetch;
    // One meeting read whole; may be left empty.
    std::function<std::future<AskResult>(std::string meetingID)> transcript;

    using Fetch = std::function<std::future<AskResult>(AskPlan plan)>;
    using SemanticFetch = std::function<std::future<AskResult>(AskPlan plan, std::string queryText, bool semantic)>;
    using Transcript = std::function<std::future<AskResult>(std::string meetingID)>;

    // From a plain fetch: the semantic fetch ignores the question and the flag.
    static AskRetrieval fromFetch(Fetch fetch, Transcript transcript = {})
    {
        AskRetrieval retrieval;
        retrieval.semanticFetch = [fetch](AskPlan plan, std::string, bool) { return fetch(std::move(plan)); };
        retrieval.fetch = std::move(fetch);
        retrieval.transcript = std::move(transcript);
        return retrieval;
    }
    // From a semantic fetch: the plain fetch passes no question and the flag off.
    static AskRetrieval fromSemanticFetch(SemanticFetch semanticFetch, Transcript transcript = {})
    {
        AskRetrieval retrieval;
        retrieval.fetch = [semanticFetch](AskPlan plan) { return semanticFetch(std::move(plan), std::string(), false); };
        retrieval.semanticFetch = std::move(semanticFetch);
        retrieval.transcript = std::move(transcript);
        return retrieval;
    }
};

} // namespace vellumo
