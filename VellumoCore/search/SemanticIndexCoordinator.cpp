/*
 * Works through the sessions that lack an up-to-date embedding manifest, keeping the queue in
 * memory and the failure and cancel state as marker files in the session folders. wake lets one
 * caller at a time run drain, which scans the root, checks the gates and hands each folder in turn
 * to the indexing operation. The queue, the active session and the flags are touched only inside
 * executor steps, while scans, model loading and indexing run outside them on the waking thread. A
 * pass that meets a closed gate simply ends, so a later wake has to resume the work.
 */
#include "search/SemanticIndexCoordinator.h"

#include "foundation/FileSystem.h"
#include "foundation/SessionFiles.h"
#include "foundation/SharedQueues.h"
#include "foundation/Text.h"
#include "log/PipelineLog.h"
#include "search/ModelUnavailable.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace vellumo {

namespace {

constexpr PipelineStage indexStage = PipelineStage::store;

std::filesystem::path indexMarker(const std::filesystem::path& folder, std::string_view name) { return folder / name; }

std::string indexSessionName(const std::filesystem::path& folder) { return folder.filename().string(); }

void logIndexPair(PipelineSeverity severity, const std::optional<std::string>& session, const std::exception_ptr& error,
             const std::function<std::string(const std::string&)>& message)
{
    PipelineLog::logError(indexStage, severity, session, error, message);
}

} // namespace

SemanticIndexCoordinator::SemanticIndexCoordinator(Operations operations)
    : operations_(std::move(operations)), executor_(SharedQueues::semanticIndexCoordinator)
{
}

void SemanticIndexCoordinator::setActivityHandler(ActivityHandler handler)
{
    executor_.sync([&] { activityHandler_ = std::move(handler); });
}

void SemanticIndexCoordinator::setEnsureModels(EnsureModels ensure)
{
    executor_.sync([&] { ensureModels_ = std::move(ensure); });
}

void SemanticIndexCoordinator::publishActivity()
{
    executor_.sync([this] {
        if (!activityHandler_) return;
        std::vector<SessionActivity> list;
        if (active_) list.push_back(*active_);
        std::int64_t position = 0;
        // Two waiting folders are listed as queued 1 and 2, or both as waiting for power while the
        // power gate holds; the active session, if there is one, comes before them.
        for (const auto& folder : pending_) {
            auto stage = heldByPower_ ? SessionActivity::Stage::waitingForPower()
                                      : SessionActivity::Stage::queued(++position);
            list.push_back({indexSessionName(folder), SessionActivity::Pipeline::semanticIndex, stage, std::nullopt});
        }
        activityHandler_(list);
    });
}

void SemanticIndexCoordinator::cancel(const std::filesystem::path& folder)
{
    const std::string name = indexSessionName(folder);
    // The marker goes first: a scan that has already passed this folder may put it back in the
    // queue, and drain looks for the marker again before indexing. A failed write is only logged,
    // and the session still leaves the current queue.
    if (auto error = FileSystem::current().writeFile(indexMarker(folder, SessionFiles::indexCancelled), "")) {
        PipelineLog::logError(indexStage, PipelineSeverity::warn, name, error,
                              [](const std::string& e) { return "index cancel marker write failed: " + e; });
    }
    PipelineLog::log(indexStage, PipelineSeverity::info, name, PipelinePrivacy::safe, "semantic index cancelled");
    executor_.sync([&] {
        std::erase_if(pending_, [&](const std::filesystem::path& p) { return indexSessionName(p) == name; });
    });
    publishActivity();
}

void SemanticIndexCoordinator::wake(const std::filesystem::path& root)
{
    // One caller becomes the runner; wakes that arrive meanwhile set a flag and return, so three
    // during one pass lead to a single further pass.
    bool start = executor_.sync([this] {
        if (draining_) {
            wokenWhileDraining_ = true;
            return false;
        }
        draining_ = true;
        wokenWhileDraining_ = false;
        return true;
    });
    if (!start) return;
    while (true) {
        drain(root);
        // The flag is tested and `draining_` dropped in one step. Split in two, a wake could land
        // between them, see a pass still running and be lost.
        bool again = executor_.sync([this] {
            if (wokenWhileDraining_) {
                wokenWhileDraining_ = false;
                return true;
            }
            draining_ = false;
            return false;
        });
        if (!again) return;
    }
}

void SemanticIndexCoordinator::finishPass()
{
    publishActivity();
    if (operations_.onIdle) operations_.onIdle();
}

// Gate::done has already cleared the queue and reported idle; Gate::held keeps the queue and does
// not report idle, so a caller just returns on either.
SemanticIndexCoordinator::Gate SemanticIndexCoordinator::checkGates()
{
    if (!operations_.indexingEnabled()) {
        executor_.sync([this] {
            pending_.clear();
            heldByPower_ = false;
        });
        finishPass();
        return Gate::done;
    }
    // Being off AC power holds the queue only when the power gate applies. The flag is stored
    // before the idle checks, so sessions held by transcription or a summary are listed as queued,
    // not as waiting for power.
    bool held = !operations_.isOnACPower() && operations_.powerGateApplies();
    executor_.sync([&] { heldByPower_ = held; });
    if (held) {
        publishActivity();
        return Gate::held;
    }
    if (!operations_.transcriptionIsIdle() || !operations_.summaryIsIdle()) {
        publishActivity();
        return Gate::held;
    }
    return Gate::open;
}

void SemanticIndexCoordinator::drain(const std::filesystem::path& root)
{
    auto scanned = pendingFolders(root);
    executor_.sync([&] { pending_ = scanned; });
    if (!operations_.indexingEnabled()) {
        checkGates();
        return;
    }
    // An empty scan skips the gates, so a power hold left by an earlier pass is cleared here.
    if (scanned.empty()) {
        executor_.sync([this] { heldByPower_ = false; });
        finishPass();
        return;
    }
    if (checkGates() != Gate::open) return;
    publishActivity();
    while (!executor_.sync([this] { return pending_.empty(); })) {
        // Asked again before each session, because power, settings or other work can change while
        // one is indexed; the session already running is not interrupted.
        if (checkGates() != Gate::open) return;
        // The hook is copied out and called off the executor, so a slow model load does not block
        // cancel or the setters.
        EnsureModels ensure = executor_.sync([this] { return ensureModels_; });
        if (ensure) {
            try {
                ensure({ModelKey::embedding()});
            } catch (...) {
                logIndexPair(PipelineSeverity::warn, std::nullopt, std::current_exception(),
                        [](const std::string& e) { return "semantic index unavailable: " + e; });
                // No failure is counted, as no single session caused this; the emptied queue is
                // rebuilt by the scan of the next wake.
                executor_.sync([this] { pending_.clear(); });
                finishPass();
                return;
            }
        }
        std::optional<std::filesystem::path> folder = executor_.sync([this]() -> std::optional<std::filesystem::path> {
            if (pending_.empty()) return std::nullopt;
            auto first = pending_.front();
            pending_.erase(pending_.begin());
            return first;
        });
        if (!folder) break;
        if (FileSystem::current().exists(indexMarker(*folder, SessionFiles::indexCancelled))) continue;
        const std::string name = indexSessionName(*folder);
        executor_.sync([&] {
            active_ = SessionActivity{name, SessionActivity::Pipeline::semanticIndex, SessionActivity::Stage::indexing(),
                                      std::nullopt};
        });
        publishActivity();
        const auto started = std::chrono::steady_clock::now();
        try {
            std::int64_t chunks = operations_.index(*folder);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            double rate = seconds > 0 ? static_cast<double>(chunks) / seconds : 0.0;
            PipelineLog::log(indexStage, PipelineSeverity::info, name, PipelinePrivacy::safe,
                             fmt::format("indexed {} chunks in {:.1f}s ({:.1f}/s)", chunks, seconds, rate));
            // A success clears the count, so earlier failures cannot add up to giving the session up.
            FileSystem::current().removeFile(indexMarker(*folder, SessionFiles::indexFailed));
            executor_.sync([this] { active_.reset(); });
        } catch (const ModelUnavailable&) {
            logIndexPair(PipelineSeverity::warn, name, std::current_exception(),
                    [](const std::string& e) { return "semantic index unavailable: " + e; });
            // An unavailable model would stop the following sessions as well, so the pass ends
            // without counting a failure against this one.
            executor_.sync([this] {
                active_.reset();
                pending_.clear();
            });
            finishPass();
            return;
        } catch (const Cancelled&) {
            PipelineLog::log(indexStage, PipelineSeverity::info, name, PipelinePrivacy::safe,
                             "semantic index run stopped");
            // Being stopped leaves no failure marker. The folder has left the queue, so only a
            // later scan can offer it again.
            executor_.sync([this] { active_.reset(); });
        } catch (...) {
            std::int64_t attempt = recordFailure(*folder);
            logIndexPair(PipelineSeverity::error, name, std::current_exception(),
                    [attempt](const std::string& e) { return failureText(e, attempt); });
            executor_.sync([this] { active_.reset(); });
        }
    }
    finishPass();
}

// Removes the cancel marker as well, so both a session given up on and one the user cancelled can
// be picked up by the next scan.
void SemanticIndexCoordinator::removeFailureMarker(const std::filesystem::path& folder)
{
    FileSystem::current().removeFile(indexMarker(folder, SessionFiles::indexFailed));
    FileSystem::current().removeFile(indexMarker(folder, SessionFiles::indexCancelled));
}

std::vector<std::filesystem::path> SemanticIndexCoordinator::pendingFolders(const std::filesystem::path& root)
{
    std::vector<DirectoryEntry> entries;
    if (FileSystem::current().listDirectory(root, entries)) return {};
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : entries) {
        std::filesystem::path folder = root / entry.name;
        if (!FileSystem::current().exists(folder / SessionFiles::transcript)) continue;
        auto failures = failedAttempts(folder);
        // A count of 2 still gets its last attempt; 3 is skipped. A marker that does not read as a
        // number holds nothing back.
        if (failures && *failures > attemptLimit - 1) continue;
        if (FileSystem::current().exists(indexMarker(folder, SessionFiles::indexCancelled))) continue;
        if (!needsIndexing(folder)) continue;
        folders.push_back(folder);
    }
    return folders;
}

bool SemanticIndexCoordinator::needsIndexing(const std::filesystem::path& folder)
{
    auto& files = FileSystem::current();
    std::filesystem::path manifest = folder / SessionFiles::embeddings;
    if (!files.exists(manifest)) return true;
    auto manifestTime = files.modificationTime(manifest);
    auto transcriptTime = files.modificationTime(folder / SessionFiles::transcript);
    // If either time cannot be read, the session is indexed again rather than assumed current;
    // equal times below count as up to date.
    if (!manifestTime || !transcriptTime) return true;
    return *manifestTime < *transcriptTime;
}

std::optional<std::int64_t> SemanticIndexCoordinator::failedAttempts(const std::filesystem::path& folder)
{
    FileRead read = readSmallFile(indexMarker(folder, SessionFiles::indexFailed));
    if (!read.ok()) return std::nullopt;
    std::string text = trimmedWhitespace(read.contents);
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::string_view body = !digits.empty() && digits.front() == '-' ? digits.substr(1) : digits;
    if (body.empty() || !std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for 64 bits gives no value, and recordFailure then starts again at 1.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::int64_t SemanticIndexCoordinator::recordFailure(const std::filesystem::path& folder)
{
    std::int64_t attempt = failedAttempts(folder).value_or(0) + 1;
    // If the marker cannot be written, the count on disk stays as it was, so the next failure gets
    // the same attempt number.
    if (auto error = writeFileAtomically(indexMarker(folder, SessionFiles::indexFailed), std::to_string(attempt))) {
        PipelineLog::logError(indexStage, PipelineSeverity::warn, indexSessionName(folder), error,
                              [](const std::string& e) { return "index failure marker write failed: " + e; });
    }
    return attempt;
}

std::string SemanticIndexCoordinator::failureText(const std::string& text, std::int64_t attempt)
{
    return "semantic index failed (attempt " + std::to_string(attempt) + " of " + std::to_string(attemptLimit)
        + "): " + text;
}

} // namespace vellumo
