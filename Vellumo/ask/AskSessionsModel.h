#pragma once

#include "asking/AskSessionService.h"

#include <functional>
#include <optional>

namespace vellumo {

class MainThread;
class SessionActivityModel;
class StoreGateway;

// The Ask panel's model: the Ask service on the application's main thread, reading the
// pipeline's running jobs from the session activity and the index through the store gateway,
// with the Helper's errors in the panel's words.
class AskSessionsModel : public AskSessionService {
public:
    struct Dependencies : AskSessionService::Dependencies {
        MainThread* main = nullptr;
        SessionActivityModel* activity = nullptr;
    };

    // The index as the store gateway has it open now.
    static std::function<std::optional<Index>()> indexOf(StoreGateway& gateway);

    explicit AskSessionsModel(Dependencies dependencies);
};

} // namespace vellumo
