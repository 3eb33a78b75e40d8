#include "language/ModelDownloadDriver.h"

#include <chrono>

namespace vellumo {

ModelDownloadDriver::ModelDownloadDriver(PostToMain postToMain) : postToMain_(std::move(postToMain)) {}

ModelDownloadDriver::~ModelDownloadDriver()
{
    tables_->alive = false;
    for (auto& worker : workers_) worker.task->stop.request_stop();
    for (auto& worker : workers_) worker.thread.join();
}

bool ModelDownloadDriver::start(const std::string& id, Operation operation, ModelProgressHandler onProgress,
                                Completion onCompletion)
{
    if (tables_->tasks.contains(id)) return false;
    reapFinishedThreads();
    std::uint64_t generation = ++tables_->generations[id];
    std::shared_ptr<Task> prior;
    if (auto found = tables_->retired.find(id); found != tables_->retired.end()) prior = found->second;

    auto task = std::make_shared<Task>();
    auto ended = std::make_shared<std::promise<void>>();
    task->ended = ended->get_future().share();
    tables_->tasks[id] = task;

    std::weak_ptr<Tables> weakTables = tables_;
    PostToMain post = postToMain_;
    std::stop_token stop = task->stop.get_token();
    std::thread thread([=, operation = std::move(operation), onProgress = std::move(onProgress),
                        onCompletion = std::move(onCompletion)] {
        // The cancelled download before this one must have ended, however this one fares.
        if (prior) prior->ended.wait();
        auto isCurrent = [weakTables, id, generation] {
            auto tables = weakTables.lock();
            return tables && tables->alive && tables->generations[id] == generation;
        };
        {
            auto tables = weakTables.lock();
            if (!tables || !tables->alive) {
                ended->set_value();
                return;
            }
        }
        post([weakTables, id, generation, isCurrent] {
            if (isCurrent()) weakTables.lock()->retired.erase(id);
        });
        Reporter reporter = [post, isCurrent, onProgress](const ModelDownloadProgress& report) {
            post([isCurrent, onProgress, report] {
                if (isCurrent() && onProgress) onProgress(report);
            });
        };
        std::exception_ptr error;
        try {
            operation(reporter, stop);
        } catch (...) {
            error = std::current_exception();
        }
        ended->set_value();
        post([weakTables, id, isCurrent, onCompletion, error] {
            if (!isCurrent()) return;
            weakTables.lock()->tasks.erase(id);
            if (onCompletion) onCompletion(error);
        });
    });
    workers_.push_back(Worker{task, std::move(thread)});
    return true;
}

void ModelDownloadDriver::cancel(const std::string& id)
{
    ++tables_->generations[id];
    if (auto found = tables_->tasks.find(id); found != tables_->tasks.end()) {
        found->second->stop.request_stop();
        tables_->retired[id] = found->second;
        tables_->tasks.erase(found);
    }
}

bool ModelDownloadDriver::isRunning(const std::string& id) const { return tables_->tasks.contains(id); }

void ModelDownloadDriver::reapFinishedThreads()
{
    std::erase_if(workers_, [](Worker& worker) {
        if (worker.task->ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
        worker.thread.join();
        return true;
    });
}

} // namespace vellumo
