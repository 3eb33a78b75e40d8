#pragma once

#include "models/ModelState.h"

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vellumo {

// Runs at most one download per model id, off the main thread. Every start and cancel
// moves the id's generation on, and a download acts on the driver and calls its handlers
// only while its generation is current: a cancelled download never delivers a late
// report or completion. A new download of an id begins only once the one cancelled last
// has ended, so two downloads of one model never run at once. Used only on the main
// thread; handlers are called there.
class ModelDownloadDriver {
public:
    using PostToMain = std::function<void(std::function<void()>)>;
    using Reporter = ModelProgressHandler;
    // Performs the download; throws its failure. The stop token is triggered by `cancel`.
    using Operation = std::function<void(const Reporter&, std::stop_token)>;
    // Nothing on success, else the error.
    using Completion = std::function<void(std::exception_ptr)>;

    explicit ModelDownloadDriver(PostToMain postToMain);
    // Stops every download and waits for it; nothing is reported afterwards.
    ~ModelDownloadDriver();
    ModelDownloadDriver(const ModelDownloadDriver&) = delete;
    ModelDownloadDriver& operator=(const ModelDownloadDriver&) = delete;

    // False (and nothing changes) when a download of the id runs already.
    bool start(const std::string& id, Operation operation, ModelProgressHandler onProgress, Completion onCompletion);
    void cancel(const std::string& id);
    bool isRunning(const std::string& id) const;

private:
    struct Task {
        std::stop_source stop;
        std::shared_future<void> ended;
    };
    struct Tables {
        std::atomic<bool> alive{true};
        std::map<std::string, std::uint64_t> generations;
        std::map<std::string, std::shared_ptr<Task>> tasks;
        std::map<std::string, std::shared_ptr<Task>> retired;
    };

    void reapFinishedThreads();

    PostToMain postToMain_;
    std::shared_ptr<Tables> tables_ = std::make_shared<Tables>();
    struct Worker {
        std::shared_ptr<Task> task;
        std::thread thread;
    };
    std::vector<Worker> workers_;
};

} // namespace vellumo
