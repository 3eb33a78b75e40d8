#pragma once

#include "foundation/SerialExecutor.h"
#include "foundation/SharedQueues.h"
#include "language/LanguageEngine.h"
#include "models/LanguageModelKind.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace vellumo {

// Keeps at most one local language model loaded and lends it out. Borrowers of the
// resident kind share it at once; a borrower of another kind waits until nobody holds
// the resident model, which is then unloaded and replaced. The last release unloads the
// model, so an idle system holds none. Every successful borrow must be followed by
// exactly one release. Borrowing does not observe cancellation: a borrower always gets
// the engine (or the load's error) and must release what it got.
class LanguageModelHost {
public:
    // Makes a new, unprepared engine of a kind.
    using Factory = std::function<std::shared_ptr<LanguageEngine>(LanguageModelKind)>;

    explicit LanguageModelHost(Factory makeEngine);
    ~LanguageModelHost();
    LanguageModelHost(const LanguageModelHost&) = delete;
    LanguageModelHost& operator=(const LanguageModelHost&) = delete;

    // A prepared engine of the kind. Only the borrower that starts a load sees its
    // download progress. Fails with the preparation's error.
    std::future<std::shared_ptr<LanguageEngine>> borrow(LanguageModelKind kind,
                                                         ModelProgressHandler onDownloadProgress = {});
    // Ends one borrow; ready once a model that nobody holds any more has been unloaded.
    std::future<void> release();

    struct Snapshot {
        std::optional<LanguageModelKind> residentKind;
        std::optional<LanguageModelKind> loadingKind;
        std::int64_t borrowers = 0;
        bool unloading = false;
        std::size_t idleWaiters = 0;
    };
    // The host's state as it is once everything queued so far has run.
    Snapshot snapshot();

private:
    struct Request {
        LanguageModelKind kind;
        ModelProgressHandler onProgress;
        std::shared_ptr<std::promise<std::shared_ptr<LanguageEngine>>> promise;
    };

    void attempt(Request request);
    void finishLoad(std::shared_ptr<LanguageEngine> engine, std::exception_ptr error);
    void unloadResident(std::function<void()> then);
    void resumeIdleWaiters();
    void spawn(std::function<void()> work);

    Factory makeEngine_;
    std::shared_ptr<LanguageEngine> engine_;
    std::int64_t borrowers_ = 0;
    std::optional<LanguageModelKind> residentKind_;
    std::optional<LanguageModelKind> loadingKind_;
    std::optional<Request> loadStarter_;
    std::vector<Request> loadJoiners_;
    std::vector<Request> idleWaiters_;
    bool releasing_ = false;
    std::vector<Request> unloadWaiters_;
    std::int64_t releasingGeneration_ = 0;
    bool shuttingDown_ = false;
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };
    std::vector<Worker> workers_;
    // Declared last: destroyed first, so queued work still finds the state above.
    SerialExecutor executor_{SharedQueues::languageModelHost};
};

} // namespace vellumo
