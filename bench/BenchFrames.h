#pragma once

// Frames of a Qt Quick window for the screen benchmarks: the items by name, the clock of the
// frames the window draws, and the main thread's processor time at each stage of a frame.

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <ctime>
#include <optional>

namespace vellumo::bench {

// CPU time of the calling thread so far: on a loaded machine it moves far less than the
// clock on the wall does.
inline double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The first item named `name` in the tree under `root`, or null.
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (auto* child : root->childItems())
        if (auto* found = findItem(child, name)) return found;
    return nullptr;
}

// Frames drawn the way the window draws them on its own: a change asks for an update, and the
// render loop renders the dirty part into the window's backing store. `grab` draws with
// `grabWindow()` instead: that renders too, but then copies the whole window into a new image,
// and the fresh memory of that copy is faulted in on some frames (several milliseconds, tens on
// a loaded machine), a cost the program never pays.
class FrameClock {
public:
    FrameClock(QQuickWindow& window, bool grab) : window_(window), grab_(grab)
    {
        QObject::connect(&window, &QQuickWindow::afterAnimating, [this] { stamps_.animated = threadCpuMilliseconds(); });
        QObject::connect(&window, &QQuickWindow::beforeRendering, [this] { stamps_.synced = threadCpuMilliseconds(); });
        QObject::connect(&window, &QQuickWindow::afterRendering, [this] { stamps_.rendered = threadCpuMilliseconds(); });
        QObject::connect(&window, &QQuickWindow::frameSwapped, [this] { ++swapped_; });
    }
    // Processor times of the main thread when the last frame passed each stage.
    struct Stamps {
        double animated = 0, synced = 0, rendered = 0;
    };
    const Stamps& stamps() const { return stamps_; }

    // Frames drawn so far.
    int frames() const { return swapped_; }
    // Runs the events up to the next drawn frame; false when none came within a minute. With
    // `since`, a frame drawn since `frames()` gave it counts (the events run before this call
    // may have drawn it already).
    bool draw(std::optional<int> since = std::nullopt)
    {
        if (grab_) {
            QCoreApplication::processEvents();
            window_.grabWindow();
        } else {
            const int seen = since.value_or(swapped_);
            const auto start = std::chrono::steady_clock::now();
            while (swapped_ == seen) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                if (millisecondsSince(start) > 60000) return false;
            }
        }
        deleteReleased();
        return true;
    }
    // The items a move or a new query let go of are deleted later, and only by an event loop
    // (a benchmark runs none): do it here, as the program's loop would, or they pile up and
    // keep their bindings and answer the models' signals.
    static void deleteReleased() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private:
    QQuickWindow& window_;
    bool grab_;
    int swapped_ = 0;
    Stamps stamps_;
};

} // namespace vellumo::bench
