#pragma once

#include "common/MainThread.h"

#include "foundation/BackgroundWork.h"
#include "foundation/SerialExecutor.h"
#include "language/HelperClient.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vellumo {

class SecretStore;
class SettingsStore;

// Whether the Helper is installed, running, paired and compatible, and the one place that
// pairs and unpairs it. Confined to the main thread: status requests run off it and report
// back through it. Timed waits go through `after`, so tests drive them by hand.
class HelperConnectionModel : public std::enable_shared_from_this<HelperConnectionModel> {
public:
    struct State {
        enum class Kind { connected, notPaired, notRunning, outdated };
        Kind kind = Kind::notPaired;
        std::optional<HelperStatusReport> report; // connected

        static State connected(HelperStatusReport report) { return {Kind::connected, std::move(report)}; }
        static State notPaired() { return {}; }
        static State notRunning() { return {Kind::notRunning, std::nullopt}; }
        static State outdated() { return {Kind::outdated, std::nullopt}; }
        bool operator==(const State&) const = default;
    };
    enum class Pending { connecting, opening };

    struct Dependencies {
        // Asks the Helper for its status; blocks, throws HelperError or a transport failure.
        std::function<HelperStatusReport(const HelperCredentials&)> statusFetcher;
        // Opens a web page (the download page).
        std::function<void(const std::string& url)> openURL;
        // Where the Helper is installed; none when it is not.
        std::function<std::optional<std::filesystem::path>()> appURL;
        // Starts the installed Helper.
        std::function<void(const std::filesystem::path&)> openApp;
        // Hands the pairing or its end to the Helper privately (HelperPairingChannel).
        std::function<bool(const HelperCredentials&)> sendPairing;
        std::function<bool(const std::string& token)> sendUnpairing;
        // Runs work on the main thread once the delay has passed.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
        // Runs a status request off the main thread; none: a thread of the model's own.
        std::function<void(std::function<void()>)> runRequest;
    };

    static constexpr const char* downloadPage = "https://vellumo.app/helper";
    static constexpr int pendingPolls = 30;

    static std::shared_ptr<HelperConnectionModel> make(SettingsStore& defaults, SecretStore& secrets,
                                                       MainThread& mainThread, Dependencies dependencies);
    // Lets a status request in flight end; its answer is dropped.
    ~HelperConnectionModel();
    HelperConnectionModel(const HelperConnectionModel&) = delete;
    HelperConnectionModel& operator=(const HelperConnectionModel&) = delete;

    const State& state() const { return state_; }
    bool hasStatus() const { return hasStatus_; }
    const std::optional<Pending>& pending() const { return pending_; }
    // Called on the main thread after state, hasStatus or pending changed.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // One status check; `done` runs on the main thread once its answer was applied (or dropped).
    void refresh(std::function<void()> done = {});
    // Refreshes now and then every 5 seconds, replacing an earlier loop.
    void startPolling();
    void stopPolling();
    bool isInstalled();
    void openHelper();
    void pair();
    void unpair();

private:
    HelperConnectionModel(SettingsStore& defaults, SecretStore& secrets, MainThread& mainThread, Dependencies dependencies);
    std::optional<HelperCredentials> loadCredentials();
    void applyStatus(State state);
    void setState(State state);
    void setPending(std::optional<Pending> pending);
    void beginPending(Pending kind);
    void clearPending();
    void refresh(std::function<void()> done, std::function<bool()> stillWanted);
    void pendingPoll(std::uint64_t generation, int poll);
    void pollLoop(std::uint64_t generation);

    SettingsStore& defaults_;
    SecretStore& secrets_;
    MainThread& mainThread_;
    Dependencies dependencies_;
    State state_;
    bool hasStatus_ = false;
    std::optional<Pending> pending_;
    std::function<void()> onChange_;
    // A loop or wait runs only while its generation is the current one.
    std::uint64_t pollGeneration_ = 0;
    std::uint64_t pendingGeneration_ = 0;
    // The timer behind `after` when none is given.
    std::unique_ptr<SerialExecutor> timer_;
    BackgroundWork requests_;
};

} // namespace vellumo
