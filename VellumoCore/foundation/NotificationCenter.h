#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace vellumo {

using NotificationValue = std::variant<bool, long long, double, std::string>;

// A named notification with the object that posted it and its user info. (What a user
// notification carries is read through `NotificationPayload` in the notifications area.)
struct Notification {
    using UserInfo = std::map<std::string, NotificationValue>;

    std::string name;
    const void* object = nullptr;
    UserInfo userInfo;

    // The user-info value under key when it holds a T.
    template <typename T>
    const T* value(const std::string& key) const
    {
        auto found = userInfo.find(key);
        return found == userInfo.end() ? nullptr : std::get_if<T>(&found->second);
    }
};

// Ends an observation when destroyed or cancelled. Once cancel() returns the handler
// is not running and never runs again, except when cancel() is called from inside the
// handler itself, where the current call simply finishes.
class ObservationToken {
public:
    ObservationToken() = default;
    ObservationToken(ObservationToken&&) noexcept = default;
    ObservationToken& operator=(ObservationToken&& other) noexcept;
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ~ObservationToken();

    void cancel();
    bool active() const { return observer_ != nullptr; }

private:
    friend class NotificationCenter;
    struct Observer;
    struct Registry;
    ObservationToken(std::weak_ptr<Registry> registry, std::shared_ptr<Observer> observer);

    std::weak_ptr<Registry> registry_;
    std::shared_ptr<Observer> observer_;
};

// In-process notifications, delivered synchronously on the posting thread to the
// matching observers in the order they were added. Safe to use from any thread.
class NotificationCenter {
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& shared();

    using Handler = std::function<void(const Notification&)>;
    // Observes notifications with this name (every name when empty) from this object
    // (any object when null).
    [[nodiscard]] ObservationToken addObserver(std::string name, const void* object, Handler handler);

    void post(const Notification& notification);
    void post(std::string name, const void* object, Notification::UserInfo userInfo = {});

private:
    std::shared_ptr<ObservationToken::Registry> registry_;
};

} // namespace vellumo
