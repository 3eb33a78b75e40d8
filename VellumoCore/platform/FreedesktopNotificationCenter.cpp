/*
 * Shows desktop notifications through the session bus and turns the service's signals into
 * responses for a delegate. Once the constructor has set up the connection, one worker thread does
 * the bus work: public calls queue closures with post(), an eventfd wakes run(), and signals are
 * handled in the same loop. The delegate, the categories and the maps from requests to shown
 * notifications are therefore used on that thread without a lock; mutex_ guards just the queue and
 * the stop flag. Without a bus no thread is started, and calls do nothing or report failure at
 * once.
 */
#include "platform/FreedesktopNotificationCenter.h"

#include "foundation/AppIdentity.h"

#include "platform/SystemBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>

namespace vellumo {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Five seconds. Notify calls block the worker, so this bounds how long one unanswered call can
// hold up the queue and the signals.
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;
constexpr std::uint32_t kClosedByUser = 2;

// Frees the sd-bus error on every way out. describe() prefers the service's own text, as in "name:
// message", and falls back to the errno text, for which r must be the negative result of the
// failed call.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
    std::string describe(int r) const
    {
        if (error.message) return std::string(error.name ? error.name : "") + ": " + error.message;
        return std::strerror(-r);
    }
};

// Drops the message reference at scope end, which the many early returns in notify() rely on.
// Unref accepts null, so a message that was never created is fine.
struct MessageRef {
    sd_bus_message* message = nullptr;
    ~MessageRef() { sd_bus_message_unref(message); }
};

std::exception_ptr failure(const std::string& what) { return std::make_exception_ptr(NotificationServiceError(what)); }

// A single pass over the input, so the ampersand of an entity just inserted is not escaped a
// second time.
std::string escapeMarkup(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

} // namespace

// C callbacks that sd_bus_process runs on the worker thread, with the center as userdata. A
// message that cannot be read is ignored, and returning 0 lets sd-bus go on to other handlers.
struct FreedesktopSignals {
    static int actionInvoked(sd_bus_message* message, void* userdata, sd_bus_error*)
    {
        std::uint32_t id = 0;
        const char* key = nullptr;
        // The key points into the message and is valid only as long as that is; respond() takes a
        // std::string and so gets its own copy.
        if (sd_bus_message_read(message, "us", &id, &key) >= 0 && key)
            static_cast<FreedesktopNotificationCenter*>(userdata)->respond(id, key);
        return 0;
    }
    static int notificationClosed(sd_bus_message* message, void* userdata, sd_bus_error*)
    {
        std::uint32_t id = 0, reason = 0;
        if (sd_bus_message_read(message, "uu", &id, &reason) >= 0)
            static_cast<FreedesktopNotificationCenter*>(userdata)->closed(id, reason);
        return 0;
    }
};

FreedesktopNotificationCenter::FreedesktopNotificationCenter(std::optional<std::string> busAddress, std::string applicationName)
    : applicationName_(std::move(applicationName))
{
    bus_ = SystemBus::open(busAddress, SystemBus::Kind::user);
    if (!bus_)
        return; // no session bus: every operation does nothing (or reports the failure)
    // Only the service's own signals count: the match names it as the sender.
    sd_bus_match_signal(bus_.get(), &actionSlot_, kService, kPath, kInterface, "ActionInvoked", &FreedesktopSignals::actionInvoked, this);
    sd_bus_match_signal(bus_.get(), &closedSlot_, kService, kPath, kInterface, "NotificationClosed", &FreedesktopSignals::notificationClosed, this);
    // Non-blocking, so that reading the counter can never stall the worker.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last: the loop uses the matches and wake_, and from here on the bus belongs to this
    // thread.
    thread_ = std::thread([this] { run(); });
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter()
{
    if (thread_.joinable()) {
        {
            // run() tests the flag before it takes more work, so closures still queued at that
            // point are not run. Call drain() first if they matter.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        std::uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
        // The slots and the eventfd may be in use until the worker has ended, so they are released
        // only after the join.
        thread_.join();
    }
    sd_bus_slot_unref(actionSlot_);
    sd_bus_slot_unref(closedSlot_);
    if (wake_ >= 0) ::close(wake_);
}

// The work is queued before the wake-up is written. The eventfd keeps its count, so a post made
// just before the worker enters poll() still ends that poll at once.
void FreedesktopNotificationCenter::post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
}

// Waits until everything queued earlier has run, since the queue is first in, first out. Must not
// be called from the worker, for instance in a completion or delegate call, because it would wait
// for itself.
void FreedesktopNotificationCenter::drain()
{
    if (!bus_) return;
    std::promise<void> done;
    auto future = done.get_future();
    post([&done] { done.set_value(); });
    future.wait();
}

void FreedesktopNotificationCenter::run()
{
    for (;;) {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Taking the whole queue lets closures run without the mutex, so they may call post()
            // themselves; such work runs on the next turn.
            work.swap(queue_);
        }
        for (auto& item : work) item();

        int r;
        // Processes until nothing is left before polling. A blocking call may already have read
        // signals into sd-bus's own queue, and the socket would not become readable for those.
        while ((r = sd_bus_process(bus_.get(), nullptr)) > 0) {
        }

        pollfd fds[2] = {{wake_, POLLIN, 0}, {sd_bus_get_fd(bus_.get()), static_cast<short>(r < 0 ? 0 : sd_bus_get_events(bus_.get())), 0}};
        int timeout = -1;
        std::uint64_t until = 0;
        // sd-bus gives an absolute time on the monotonic clock, with UINT64_MAX for none. The rest
        // is rounded up to whole milliseconds, so 1500 microseconds becomes 2 and the loop does
        // not spin just before the deadline. It is capped at one minute, after which the loop
        // simply asks again.
        if (r >= 0 && sd_bus_get_timeout(bus_.get(), &until) > 0 && until != UINT64_MAX) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
            timeout = until <= nowUs ? 0 : static_cast<int>(std::min<std::uint64_t>((until - nowUs + 999) / 1000, 60'000));
        }
        // A broken connection leaves only the wake-up to wait for.
        ::poll(fds, r < 0 ? 1 : 2, timeout);
        // One read sets the counter back to zero, so several posts may share one wake-up.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            (void)::read(wake_, &count, sizeof count);
        }
    }
}

// Only a weak reference is kept. Once the delegate is gone, notifications are shown without asking
// and responses are dropped.
void FreedesktopNotificationCenter::setDelegate(std::weak_ptr<UserNotificationDelegate> delegate)
{
    if (!bus_) return;
    post([this, delegate = std::move(delegate)] { delegate_ = delegate; });
}

// Replaces the whole set; for a repeated identifier the last category wins. Notifications already
// shown keep the actions they were sent with.
void FreedesktopNotificationCenter::setCategories(std::vector<UserNotificationCategory> categories)
{
    if (!bus_) return;
    post([this, categories = std::move(categories)] {
        categories_.clear();
        for (const auto& category : categories) categories_[category.identifier] = category;
    });
}

// Without a bus the completion runs right here on the caller's thread, otherwise later on the
// worker.
void FreedesktopNotificationCenter::add(UserNotificationRequest request, AddCompletion completion)
{
    if (!bus_) {
        if (completion) completion(failure("no session bus"));
        return;
    }
    post([this, request = std::move(request), completion = std::move(completion)] { notify(request, completion); });
}

// Builds the flat list of identifier and title pairs that Notify expects. A category with one
// action "open" titled "Open" gives "default", "", "open", "Open"; a missing or unknown category
// leaves just the first pair.
std::vector<std::string> FreedesktopNotificationCenter::actionList(const UserNotificationContent& content) const
{
    // "default" is what the service reports for a click on the notification itself.
    std::vector<std::string> actions{UserNotificationResponse::defaultActionIdentifier, ""};
    if (!content.categoryIdentifier) return actions;
    auto found = categories_.find(*content.categoryIdentifier);
    if (found == categories_.end()) return actions;
    for (const auto& action : found->second.actions) {
        actions.push_back(action.identifier);
        actions.push_back(action.title);
    }
    return actions;
}

void FreedesktopNotificationCenter::notify(const UserNotificationRequest& request, const AddCompletion& completion)
{
    auto complete = [&](std::exception_ptr error) {
        if (completion) completion(std::move(error));
    };
    if (auto delegate = delegate_.lock()) {
        // A notification the delegate holds back completes without an error, and nothing is sent
        // or recorded.
        if (!delegate->willPresent(request.content.userInfo).shown()) return complete(nullptr);
    }

    // The service is asked once and the answer kept, with false standing for a failed call too.
    if (!bodyMarkup_) {
        BusError error;
        MessageRef reply;
        bodyMarkup_ = false;
        if (sd_bus_call_method(bus_.get(), kService, kPath, kInterface, "GetCapabilities", &error.error, &reply.message, "") >= 0) {
            char** caps = nullptr;
            if (sd_bus_message_read_strv(reply.message, &caps) >= 0 && caps) {
                for (char** c = caps; *c; ++c) {
                    if (std::strcmp(*c, "body-markup") == 0) bodyMarkup_ = true;
                    // sd-bus allocates each string and the array separately, so both are freed
                    // here.
                    free(*c);
                }
                free(caps);
            }
        }
    }

    const UserNotificationContent& content = request.content;
    std::string body = content.subtitle ? *content.subtitle + "\n" + content.body : content.body;
    // Only a service that reads markup needs escaping; any other would show the entities
    // literally.
    if (*bodyMarkup_) body = escapeMarkup(body);
    // Zero asks for a new notification. A known id makes the service replace the one shown earlier
    // for the same request identifier.
    std::uint32_t replaces = 0;
    if (auto found = idsByRequest_.find(request.identifier); found != idsByRequest_.end()) replaces = found->second;
    std::vector<std::string> actions = actionList(content);

    // The icon is the installed application icon, named by the id like the desktop entry.
    const std::string appId(AppIdentity::id);
    MessageRef call;
    int r = sd_bus_message_new_method_call(bus_.get(), &call.message, kService, kPath, kInterface, "Notify");
    // From here on a negative r skips the remaining steps, and one check at the end reports the
    // first failure.
    if (r >= 0) r = sd_bus_message_append(call.message, "susss", applicationName_.c_str(), replaces, appId.c_str(),
                                          content.title.c_str(), body.c_str());
    if (r >= 0) r = sd_bus_message_open_container(call.message, 'a', "s");
    for (const auto& action : actions)
        if (r >= 0) r = sd_bus_message_append(call.message, "s", action.c_str());
    if (r >= 0) r = sd_bus_message_close_container(call.message);
    const std::uint8_t urgency = content.interruptionLevel == NotificationInterruptionLevel::active ? 1 : 0;
    // The count 3 must match the number of entries, each given as key, type and value, because the
    // call is variadic and the compiler cannot check it.
    if (r >= 0)
        r = sd_bus_message_append(call.message, "a{sv}", 3, "urgency", "y", urgency, "desktop-entry", "s", appId.c_str(),
                                  "x-vellumo-thread", "s", content.threadIdentifier.c_str());
    // An expiry of -1 leaves the display time to the service.
    if (r >= 0) r = sd_bus_message_append(call.message, "i", -1);
    if (r < 0) return complete(failure(std::string("could not build the request: ") + std::strerror(-r)));

    BusError error;
    MessageRef reply;
    r = sd_bus_call(bus_.get(), call.message, kCallTimeoutMicroseconds, &error.error, &reply.message);
    if (r < 0) return complete(failure(error.describe(r)));
    std::uint32_t id = 0;
    r = sd_bus_message_read(reply.message, "u", &id);
    if (r < 0) return complete(failure(std::string("unexpected reply: ") + std::strerror(-r)));

    // If 7 was to be replaced but the service answers 9, the record of 7 goes, and shown_ and
    // idsByRequest_ both continue with 9.
    if (replaces != 0 && replaces != id) shown_.erase(replaces);
    shown_[id] = Shown{request.identifier, content.userInfo, false};
    idsByRequest_[request.identifier] = id;
    complete(nullptr);
}

void FreedesktopNotificationCenter::respond(std::uint32_t id, std::string actionIdentifier)
{
    auto found = shown_.find(id);
    if (found == shown_.end()) return; // not ours, or already gone
    Shown& shown = found->second;
    const bool dismissal = actionIdentifier == UserNotificationResponse::dismissActionIdentifier;
    // Services close a notification after one of its actions; that close is no dismissal.
    if (dismissal && shown.responded) return;
    // Marked before the delegate is called, so the close signal that follows an action is not
    // reported as a dismissal as well.
    shown.responded = true;
    UserNotificationResponse response{std::move(actionIdentifier), shown.userInfo};
    if (auto delegate = delegate_.lock()) delegate->didReceive(response);
}

void FreedesktopNotificationCenter::closed(std::uint32_t id, std::uint32_t reason)
{
    // Must come before the erase below, since respond() needs the shown_ entry for its user info.
    if (reason == kClosedByUser) respond(id, UserNotificationResponse::dismissActionIdentifier);
    auto found = shown_.find(id);
    if (found == shown_.end()) return;
    auto byRequest = idsByRequest_.find(found->second.requestIdentifier);
    // The mapping goes only while it still names this id, so a newer notification for the same
    // request stays replaceable.
    if (byRequest != idsByRequest_.end() && byRequest->second == id) idsByRequest_.erase(byRequest);
    shown_.erase(found);
}

// Runs on the worker. The reply's content is not used; any successful answer counts as reachable.
bool FreedesktopNotificationCenter::serverReachable()
{
    BusError error;
    MessageRef reply;
    return sd_bus_call_method(bus_.get(), kService, kPath, kInterface, "GetServerInformation", &error.error, &reply.message, "") >= 0;
}

void FreedesktopNotificationCenter::getAuthorizationStatus(std::function<void(NotificationAuthorizationStatus)> completion)
{
    if (!bus_) {
        if (completion) completion(NotificationAuthorizationStatus::denied);
        return;
    }
    post([this, completion = std::move(completion)] {
        auto status = serverReachable() ? NotificationAuthorizationStatus::authorized : NotificationAuthorizationStatus::denied;
        if (completion) completion(status);
    });
}

// No prompt is shown to the user: granted just means that the service answered.
void FreedesktopNotificationCenter::requestAuthorization(std::function<void(bool granted)> completion)
{
    if (!bus_) {
        if (completion) completion(false);
        return;
    }
    post([this, completion = std::move(completion)] {
        bool reachable = serverReachable();
        if (completion) completion(reachable);
    });
}

} // namespace vellumo
