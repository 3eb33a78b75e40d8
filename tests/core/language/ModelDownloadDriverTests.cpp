#include "ScriptedCatalogs.h"

#include "language/ModelDownloadDriver.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace vellumo;
using vellumo::test::MainThread;

namespace {

// An operation that reports, then waits until released or stopped.
struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int reported = 0;
    bool holdReports = false;
    int running = 0;
    int maxRunning = 0;
    std::map<int, bool> release;
    // Extra reports sent right before the operation returns.
    bool reportLate = false;

    ModelDownloadDriver::Operation operation(int index)
    {
        return [this, index](const ModelProgressHandler& report, std::stop_token stop) {
            {
                std::lock_guard lock(mutex);
                ++started;
                ++running;
                maxRunning = std::max(maxRunning, running);
            }
            changed.notify_all();
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !holdReports; });
            }
            report(ModelDownloadProgress{0.1, "op" + std::to_string(index)});
            {
                std::lock_guard lock(mutex);
                ++reported;
            }
            changed.notify_all();
            std::stop_callback wake(stop, [this] { changed.notify_all(); });
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return release[index] || stop.stop_requested(); });
            if (reportLate) report(ModelDownloadProgress{0.9, "late" + std::to_string(index)});
            --running;
            changed.notify_all();
            if (!release[index]) throw std::runtime_error("stopped " + std::to_string(index));
        };
    }
    void letEnd(int index)
    {
        {
            std::lock_guard lock(mutex);
            release[index] = true;
        }
        changed.notify_all();
    }
    bool waitStarted(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= count; });
    }
    bool waitReported(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return reported >= count; });
    }
    int runningNow()
    {
        std::lock_guard lock(mutex);
        return running;
    }
};

struct Recorder {
    std::vector<std::string> reports;
    std::vector<std::string> completions;
    ModelProgressHandler progress(std::string name)
    {
        return [this, name](const ModelDownloadProgress& p) { reports.push_back(name + ":" + p.label); };
    }
    ModelDownloadDriver::Completion completion(std::string name)
    {
        return [this, name](std::exception_ptr error) { completions.push_back(name + (error ? ":error" : ":ok")); };
    }
};

} // namespace

TEST(ModelDownloadDriver, OneDownloadPerIdAndItsOwnHandlers)
{
    MainThread main;
    Script script;
    Recorder recorder;
    {
        ModelDownloadDriver driver(main.poster());
        EXPECT_TRUE(main.run([&] { return driver.start("m", script.operation(1), recorder.progress("first"), recorder.completion("first")); }));
        EXPECT_FALSE(main.run([&] { return driver.start("m", script.operation(2), recorder.progress("second"), recorder.completion("second")); }));
        ASSERT_TRUE(script.waitStarted(1));
        script.letEnd(1);
        ASSERT_TRUE(main.until([&] { return !recorder.completions.empty(); }));
        main.run([&] {
            EXPECT_FALSE(driver.isRunning("m"));
            EXPECT_EQ(recorder.reports, (std::vector<std::string>{"first:op1"}));
            EXPECT_EQ(recorder.completions, (std::vector<std::string>{"first:ok"}));
        });
        // Cancelling an id with nothing running changes nothing visible.
        main.run([&] { driver.cancel("m"); });
        EXPECT_FALSE(main.run([&] { return driver.isRunning("m"); }));
    }
    EXPECT_EQ(script.started, 1);
}

TEST(ModelDownloadDriver, ACancelledDownloadEndsBeforeTheNextBeginsAndIsNeverHeardAgain)
{
    MainThread main;
    Script script;
    script.reportLate = true;
    Recorder recorder;
    ModelDownloadDriver driver(main.poster());

    main.run([&] { driver.start("m", script.operation(1), recorder.progress("one"), recorder.completion("one")); });
    ASSERT_TRUE(script.waitStarted(1));
    // Cancel, start, cancel, start in quick succession, all in one turn of the main thread.
    main.run([&] {
        driver.cancel("m");
        EXPECT_TRUE(driver.start("m", script.operation(2), recorder.progress("two"), recorder.completion("two")));
        driver.cancel("m");
        EXPECT_TRUE(driver.start("m", script.operation(3), recorder.progress("three"), recorder.completion("three")));
        EXPECT_TRUE(driver.isRunning("m"));
    });
    ASSERT_TRUE(script.waitStarted(3));
    script.letEnd(3);
    ASSERT_TRUE(main.until([&] { return !recorder.completions.empty(); }));
    main.run([] {}); // the reports posted before the completion have run
    EXPECT_EQ(script.maxRunning, 1) << "two downloads of one model ran at the same time";
    EXPECT_EQ(recorder.completions, (std::vector<std::string>{"three:ok"}));
    // Only the current download's reports; the cancelled ones' late reports are dropped.
    // (The first download's early report may have come before its cancel.)
    for (const auto& report : recorder.reports)
        EXPECT_TRUE(report == "one:op1" || report.rfind("three:", 0) == 0) << report;
    EXPECT_NE(std::find(recorder.reports.begin(), recorder.reports.end(), "three:late3"), recorder.reports.end());
    EXPECT_FALSE(main.run([&] { return driver.isRunning("m"); }));
}

TEST(ModelDownloadDriver, AReportPostedBeforeACancelIsDropped)
{
    MainThread main;
    Script script;
    Recorder recorder;
    script.holdReports = true;
    ModelDownloadDriver driver(main.poster());
    main.run([&] { driver.start("m", script.operation(1), recorder.progress("one"), recorder.completion("one")); });
    // In one turn of the main thread: the download reports (its report is queued behind
    // this turn), then the download is cancelled.
    main.run([&] {
        {
            std::lock_guard lock(script.mutex);
            script.holdReports = false;
        }
        script.changed.notify_all();
        ASSERT_TRUE(script.waitReported(1));
        driver.cancel("m");
    });
    script.letEnd(1); // the cancelled download may even end well: still nothing is heard
    main.run([] {});
    main.run([] {});
    EXPECT_TRUE(main.run([&] { return recorder.reports.empty() && recorder.completions.empty(); }));
}
