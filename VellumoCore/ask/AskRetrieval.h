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
    // One meeting read whole.
    std::function<std::future<AskResult>(std::string meetingID)> transcript;
};

} // namespace vellumo
