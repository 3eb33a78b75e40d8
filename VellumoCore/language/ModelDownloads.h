#pragma once

#include "foundation/SerialExecutor.h"
#include "language/ModelCatalogs.h"
#include "language/ModelDownloadDriver.h"
#include "models/ModelDownload.h"

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vellumo {

// The one place where model downloads start, run, report progress and end. Two kinds of
// interest keep a download going: waiters (`ensure`, which returns once the model is
// ready) and holds (`hold`, a screen that wants the model fetched). However many want a
// model, it is downloaded once; when the last interest goes, the download is cancelled.
// Lives on the main thread: every operation except `ensure`/`ensureAll` is called there,
// and observers are told there of every change.
class ModelDownloads {
public:
    using PostToMain = ModelDownloadDriver::PostToMain;

    ModelDownloads(ModelCatalogs catalogs, PostToMain postToMain);
    ~ModelDownloads();
    ModelDownloads(const ModelDownloads&) = delete;
    ModelDownloads& operator=(const ModelDownloads&) = delete;

    // The downloads under way, by key id.
    std::vector<ModelDownload> downloads() const;
    bool isDownloading(const ModelKey& key) const;
    // Called on the main thread after every change of the hub's tables.
    void observe(std::function<void()> onChange);

    // The catalogs' state of the key, read off the main thread; starts nothing.
    std::future<ModelState> state(const ModelKey& key);
    // Ready once the key's files are, downloading them when needed; fails with the
    // download's error, or DownloadCancelled when the stop token is triggered or the
    // download was cancelled. A triggered token fails the future at once, on the thread
    // that triggered it, even while the main thread is busy or gone (quitting waits on
    // these futures from the main thread). Callable from any thread.
    std::future<void> ensure(const ModelKey& key, std::stop_token stop = {});
    // `ensure` of each key in order; the first failure ends the walk.
    std::future<void> ensureAll(std::vector<ModelKey> keys, std::stop_token stop = {});

    // Wants the key fetched without waiting; the hold lasts until that download ends.
    void hold(const ModelKey& key);
    void release(const ModelKey& key);

    // For tests and diagnostics: the waiter count of a key, whether it is held.
    std::int64_t waiterCount(const ModelKey& key) const;
    bool isHeld(const ModelKey& key) const;

private:
    struct Waiter;
    struct Tables;

    std::shared_ptr<Tables> tables_;
};

} // namespace vellumo
