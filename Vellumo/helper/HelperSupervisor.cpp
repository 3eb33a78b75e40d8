/*
 * Reacts to the Helper appearing or going away by comparing isRunning() with helperPresent_. An
 * appearance leads, a second later, to a connection refresh and perhaps pairing; a disappearance
 * leads to a delayed launch, and a launch that did not fail is followed by a check that can feed
 * back into the same backoff. Timers are not cancelled: each carries the counter value it was made
 * with and drops out when that counter has moved on. Callbacks hold weak pointers, so pending work
 * does not keep the supervisor alive.
 */
#include "helper/HelperSupervisor.h"
#include "helper/HelperConnectionModel.h"

#include "settings/Settings.h"

#include <algorithm>

namespace vellumo {

std::shared_ptr<HelperSupervisor> HelperSupervisor::make(HelperConnectionModel& connection, SettingsStore& defaults,
                                                         MainThread& mainThread, Dependencies dependencies)
{
    // The constructor is private, out of reach of make_shared, and weak_from_this() only works on
    // an object a shared_ptr already owns.
    return std::shared_ptr<HelperSupervisor>(new HelperSupervisor(connection, defaults, mainThread, std::move(dependencies)));
}

HelperSupervisor::HelperSupervisor(HelperConnectionModel& connection, SettingsStore& defaults, MainThread& mainThread,
                                   Dependencies dependencies)
    : connection_(connection), defaults_(defaults), mainThread_(mainThread), dependencies_(std::move(dependencies))
{
}

// Asked again after each delay, since the installation, the setting or launchFailed_ may have
// changed while waiting.
bool HelperSupervisor::mayLaunch() const
{
    return dependencies_.isInstalled() && !Settings::helperDisconnected(defaults_) && !launchFailed_;
}

void HelperSupervisor::start()
{
    watching_ = true;
    if (dependencies_.watch && !watch_) {
        // The watch may call from its own thread, so the weak pointer is locked only once the work
        // has reached the main thread.
        watch_ = dependencies_.watch([weak = weak_from_this(), main = &mainThread_] {
            main->post([weak] {
                if (auto self = weak.lock()) self->handleWorkspaceChange();
            });
        });
    }
    helperPresent_ = dependencies_.isRunning();
    if (helperPresent_) {
        helperAppeared(++eventGeneration_);
    } else if (mayLaunch()) {
        // The first launch has no delay.
        launchHelper(++restartGeneration_);
    }
}

void HelperSupervisor::stop()
{
    watching_ = false;
    watch_.reset();
    // Moving all three counters on makes pending refreshes, relaunches and launch checks do
    // nothing when their timers fire.
    ++eventGeneration_;
    ++restartGeneration_;
    ++launchCheckGeneration_;
}

void HelperSupervisor::lookAgain()
{
    if (watch_) watch_->lookAgain();
}

void HelperSupervisor::handleWorkspaceChange()
{
    if (!watching_) return;
    const bool running = dependencies_.isRunning();
    // A notice without a real change stops here, so repeated notices neither restart the timers
    // nor lengthen the backoff.
    if (running == helperPresent_) return;
    helperPresent_ = running;
    // The newer reaction replaces the older one and whatever relaunch it was waiting for.
    const auto event = ++eventGeneration_;
    ++restartGeneration_;
    if (running) {
        helperAppeared(event);
    } else {
        restartWithBackoff();
    }
}

void HelperSupervisor::helperAppeared(std::uint64_t event)
{
    ++launchCheckGeneration_;
    launchFailed_ = false;
    // Uptime counts from the appearance, not from the launch request; a Helper that never appears
    // therefore has an uptime of zero.
    launchedAt_ = dependencies_.now();
    dependencies_.after(std::chrono::seconds(1), [weak = weak_from_this(), event] {
        auto self = weak.lock();
        if (!self || event != self->eventGeneration_) return;
        self->connection_.refresh([weak, event] {
            auto self = weak.lock();
            // Checked a second time because the Helper may have quit, or stop() may have run,
            // while the refresh was under way.
            if (!self || event != self->eventGeneration_) return;
            const auto kind = self->connection_.state().kind;
            const bool unpaired = kind == HelperConnectionModel::State::Kind::notPaired ||
                                  kind == HelperConnectionModel::State::Kind::notRunning;
            // A connected or outdated Helper is left alone; pairing is tried once per appearance.
            if (!self->triedPairing_ && !Settings::helperDisconnected(self->defaults_) && unpaired) {
                self->triedPairing_ = true;
                self->connection_.pair();
            }
        });
    });
}

void HelperSupervisor::restartWithBackoff()
{
    const Duration uptime = launchedAt_ ? std::chrono::duration_cast<Duration>(dependencies_.now() - *launchedAt_)
                                        : Duration::zero();
    launchedAt_.reset();
    triedPairing_ = false;
    // The delays run 1 s, 2 s, 4 s and so on to 256 s, then stay at 300 s. A Helper that was up
    // for 30 s or more starts over: it waits 1 s and leaves 2 s for the next time.
    Duration delay = backoff_.next;
    if (uptime >= steadyUptime) delay = Duration(1000);
    backoff_.next = std::min(delay * 2, maximumDelay);
    ++launchCheckGeneration_;
    const auto restart = ++restartGeneration_;
    dependencies_.after(delay, [weak = weak_from_this(), restart] {
        auto self = weak.lock();
        if (!self || restart != self->restartGeneration_) return;
        if (!self->mayLaunch()) return;
        if (self->dependencies_.isRunning()) {
            // Started by someone else meanwhile, unannounced.
            self->lookAgain();
            self->handleWorkspaceChange();
        } else {
            self->launchHelper(restart);
        }
    });
}

void HelperSupervisor::launchHelper(std::uint64_t restart)
{
    dependencies_.launch([weak = weak_from_this(), main = &mainThread_, restart](std::exception_ptr failure) {
        main->post([weak, restart, failure] {
            auto self = weak.lock();
            if (!self) return;
            if (failure) {
                // No further launch until the Helper is seen running again.
                self->launchFailed_ = true;
                return;
            }
            // A failure is recorded even for a superseded launch, but only the current one gets
            // the check below.
            if (restart != self->restartGeneration_) return;
            const auto check = ++self->launchCheckGeneration_;
            // A launch without a failure does not prove that the Helper stayed up. If it is gone
            // after five seconds, it counts as a quit and the next, longer delay applies.
            self->dependencies_.after(std::chrono::seconds(5), [weak, check] {
                auto self = weak.lock();
                if (!self || check != self->launchCheckGeneration_) return;
                if (!self->mayLaunch()) return;
                if (!self->dependencies_.isRunning()) {
                    self->restartWithBackoff();
                } else if (!self->helperPresent_) {
                    // Up, but it has not made its socket (yet): the watch learns of it from us.
                    self->lookAgain();
                    self->handleWorkspaceChange();
                }
            });
        });
    });
}

} // namespace vellumo
