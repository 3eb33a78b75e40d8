#include "shell/QuitWatchdog.h"

#include "log/PipelineLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace vellumo {

namespace {

std::mutex& stepMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& currentStep()
{
    static std::string step;
    return step;
}

} // namespace

void QuitSteps::enter(std::string_view step)
{
    std::lock_guard lock(stepMutex());
    currentStep().assign(step);
}

std::string QuitSteps::current()
{
    // The step is read by the watchdog while the quit may hold anything: a lock not given
    // back within a moment means the step is not known.
    std::unique_lock lock(stepMutex(), std::defer_lock);
    for (int attempt = 0; attempt < 100 && !lock.try_lock(); ++attempt) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return lock.owns_lock() ? currentStep() : std::string();
}

void endStuckQuit()
{
    const std::string step = QuitSteps::current();
    const std::string message =
        "quitting took too long (still " + (step.empty() ? std::string("before the first step") : step) + "); ending the process";
    std::fprintf(stderr, "vellumo: %s\n", message.c_str());
    std::fflush(stderr);
    PipelineLog::log(PipelineStage::app, PipelineSeverity::error, std::nullopt, PipelinePrivacy::safe, message);
    // The log's writer may be what is stuck: it gets a moment, not a promise.
    auto flushed = std::make_shared<std::promise<void>>();
    auto done = flushed->get_future();
    std::thread([flushed] {
        PipelineLog::flush();
        flushed->set_value();
    }).detach();
    done.wait_for(std::chrono::seconds(1));
    std::_Exit(stuckQuitExitCode);
}

} // namespace vellumo
