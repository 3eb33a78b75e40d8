#pragma once

#include "shell/FeatureContext.h"

#include <memory>

namespace vellumo {

class AskHistoryStore;
class AskSessionsModel;
class LibraryFeature;
class RoadFeature;

// Ask: its saved sessions, and the sessions model over the pipeline's language host, the
// store's index and the model downloads.
class AskFeature {
public:
    struct Needs {
        LibraryFeature& library;
        RoadFeature& road;
    };
    AskFeature(const FeatureContext& context, Needs needs);
    ~AskFeature();

    AskSessionsModel& model() { return *model_; }

private:
    std::unique_ptr<AskHistoryStore> history_;
    // Goes first: it borrows from the language host and waits on the downloads.
    std::unique_ptr<AskSessionsModel> model_;
};

} // namespace vellumo
