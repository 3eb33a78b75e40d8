/*
 * Delivers notifications to observers held in a shared registry. Each token shares ownership of
 * its observer but refers to the registry weakly, so it may outlive the centre. Posting copies the
 * matching observers under the registry mutex, then runs each handler under that observer's own
 * lock. That lock is never taken while the registry mutex is held, so a handler can post, observe
 * or cancel without deadlock.
 */
#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vellumo {

struct ObservationToken::Observer {
    std::string name;
    const void* object = nullptr;
    NotificationCenter::Handler handler;
    // Held while the handler runs, so cancelling from another thread waits for it;
    // recursive so a handler may cancel its own observation.
    std::recursive_mutex running;
    // Guarded by `running`; once false, the handler is not called again.
    bool active = true;
};

struct ObservationToken::Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
};

ObservationToken::ObservationToken(std::weak_ptr<Registry> registry, std::shared_ptr<Observer> observer)
    : registry_(std::move(registry)), observer_(std::move(observer))
{
}

ObservationToken& ObservationToken::operator=(ObservationToken&& other) noexcept
{
    if (this != &other) {
        // The old observation has to end first, or its observer would stay registered with no
        // token left to remove it.
        cancel();
        registry_ = std::move(other.registry_);
        observer_ = std::move(other.observer_);
    }
    return *this;
}

ObservationToken::~ObservationToken() { cancel(); }

void ObservationToken::cancel()
{
    // Default-constructed, moved-from and already cancelled tokens have nothing to end.
    if (!observer_) return;
    {
        std::lock_guard running(observer_->running);
        // Cleared before the removal below, because a post on another thread may already have
        // copied this observer into its list.
        observer_->active = false;
    }
    if (auto registry = registry_.lock()) {
        std::lock_guard lock(registry->mutex);
        auto& list = registry->observers;
        list.erase(std::remove(list.begin(), list.end(), observer_), list.end());
    }
    observer_.reset();
    registry_.reset();
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<ObservationToken::Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::shared()
{
    static NotificationCenter centre;
    return centre;
}

ObservationToken NotificationCenter::addObserver(std::string name, const void* object, Handler handler)
{
    auto observer = std::make_shared<ObservationToken::Observer>();
    observer->name = std::move(name);
    observer->object = object;
    observer->handler = std::move(handler);
    {
        std::lock_guard lock(registry_->mutex);
        registry_->observers.push_back(observer);
    }
    return ObservationToken(registry_, std::move(observer));
}

void NotificationCenter::post(const Notification& notification)
{
    // Shared ownership keeps an observer alive even if it is cancelled during delivery. One added
    // by a handler misses this notification.
    std::vector<std::shared_ptr<ObservationToken::Observer>> matching;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto& observer : registry_->observers)
            if ((observer->name.empty() || observer->name == notification.name) &&
                (!observer->object || observer->object == notification.object))
                matching.push_back(observer);
    }
    // Handlers run without the registry lock, so they may post or observe in turn.
    for (const auto& observer : matching) {
        std::lock_guard running(observer->running);
        // Skips an observer cancelled after the copy was made, for example by an earlier handler.
        if (observer->active) observer->handler(notification);
    }
}

void NotificationCenter::post(std::string name, const void* object, Notification::UserInfo userInfo)
{
    post(Notification{std::move(name), object, std::move(userInfo)});
}

} // namespace vellumo
