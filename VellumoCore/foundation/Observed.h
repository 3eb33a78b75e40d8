#pragma once

#include <functional>
#include <map>
#include <utility>

namespace vellumo {

// One observable property of a main-thread model. Writing an equal value stores nothing
// and tells nobody; `assign` tells the observers every time. Observers are called in the
// order they were added, on the writer's thread; one may remove itself or add another.
template <typename T>
class Observed {
public:
    using Observer = std::function<void(const T&)>;

    Observed() : value_() {}
    explicit Observed(T initial) : value_(std::move(initial)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& operator()() const { return value_; }
    const T& get() const { return value_; }

    // Returns a token for `removeObserver`.
    int observe(Observer observer) const
    {
        observers_.emplace(++lastToken_, std::move(observer));
        return lastToken_;
    }
    void removeObserver(int token) const { observers_.erase(token); }
    // Calls `notify` on every change; the function returned stops it (call it while this lives).
    std::function<void()> observeChanges(std::function<void()> notify) const
    {
        const int token = observe([notify = std::move(notify)](const T&) { notify(); });
        return [this, token] { removeObserver(token); };
    }

    // True when the value changed (and the observers were told).
    bool set(T value)
    {
        if (value == value_) return false;
        assign(std::move(value));
        return true;
    }

    void assign(T value)
    {
        value_ = std::move(value);
        // A copy: an observer may add or remove observers while it runs.
        for (const auto& [token, observer] : std::map(observers_)) observer(value_);
    }

private:
    T value_;
    mutable std::map<int, Observer> observers_;
    mutable int lastToken_ = 0;
};

} // namespace vellumo
