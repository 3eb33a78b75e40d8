/*
 * Stands in for the slow or external parts around the coordinator, so that a test decides what
 * each call returns, when it blocks and whether it fails. Tests set the public fields first; the
 * scripted engine and diarizer then do their work as jobs on an executor of their own and hand
 * back futures. What happened is kept in Recorder objects and atomic counters, which the test
 * thread can read or wait on. Gates hold a job in place until the test, a destructor or, for the
 * engine, a release opens them.
 */
#pragma once

// Scripted engines, diarizers and session folders for the coordinator tests.

#include "foundation/Clock.h"
#include "foundation/SerialExecutor.h"
#include "log/PipelineLog.h"
#include "platform/UserNotificationCenter.h"
#include "sessions/SessionMeta.h"
#include "settings/SettingsStore.h"
#include "speakers/SpeakerDiarizer.h"
#include "transcription/TranscriptionEngine.h"

#include "Gate.h"
#include "TestSupport.h"

#include <sndfile.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace vellumo::test {

// Waits until a condition over recorded values holds.
template <typename T>
class Recorder {
public:
    // Notifies on every value, so a waiting predicate is tried again after each addition.
    void add(T value)
    {
        std::lock_guard lock(mutex_);
        values_.push_back(std::move(value));
        changed_.notify_all();
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        values_.clear();
    }
    // Returns a copy, which stays valid while other threads keep adding.
    std::vector<T> values()
    {
        std::lock_guard lock(mutex_);
        return values_;
    }
    // Blocks without a time limit until the predicate holds, and returns at once if it already
    // does. The predicate runs with the mutex held, so it must not call back into the same
    // recorder, or it would deadlock.
    template <typename Predicate>
    void waitUntil(Predicate predicate)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return predicate(values_); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

// Writes 16 kHz mono, the rate ScriptedEngine uses to turn seconds into samples. Float samples are
// stored without rounding to integers.
inline void writeWav(const std::filesystem::path& path, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    // With one channel the number of items equals the number of frames.
    sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the file, so it must happen before anything reads it.
    sf_close(file);
}

// A tone with a quiet gap every `gapEvery` samples, so pieces have somewhere to be cut.
inline std::vector<float> speechLike(std::size_t count)
{
    // The sign flips every 8 samples: 0-7 are 0.3, 8-15 are -0.3. One period is 16 samples, or
    // 1,000 Hz at 16 kHz.
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = (i / 8) % 2 == 0 ? 0.3f : -0.3f;
    return samples;
}

// What one call of the scripted engine does.
enum class Script { succeed, fail, hang, empty };

// Answers file calls by file name and piece calls by their order. Set the plain fields before
// making calls, because the jobs read them on the executor without a lock.
class ScriptedEngine : public PieceTranscribing {
public:
    struct FileCall {
        std::string file;
        std::vector<double> changePoints;
    };
    struct PieceCall {
        std::int64_t start = 0;
        std::size_t count = 0;
        bool firstWindow = false;     // asked for its first window only
        std::vector<float> samples;   // kept when `keepSamples`
    };

    std::map<std::string, Script> scripts; // by file name; succeed when absent
    // A name mapped to an empty optional reports no language, whereas an absent name reports "en".
    std::map<std::string, std::optional<std::string>> languages;
    // The position counts both kinds of piece call together, including those that throw.
    std::set<int> failingPieces;           // 0-based piece calls that throw
    // When set, a piece asked for its first window only is decoded up to this many samples.
    std::optional<std::int64_t> firstWindowCovers;
    bool keepSamples = false;
    std::string engineName = "scripted";
    Gate hang;                              // what hanging calls wait for
    Gate prepareGate;                       // prepare waits here when `holdPrepare`
    bool holdPrepare = false;
    bool failPrepare = false;
    std::atomic<int> prepares{0}, releases{0};
    Recorder<FileCall> fileCalls;
    Recorder<PieceCall> pieceCalls;
    Recorder<std::string> started;
    Recorder<CancellationToken> cancellations; // what each file call was given

    ~ScriptedEngine() override
    {
        // Opens both gates before the members are destroyed, so a job still waiting can finish
        // instead of blocking the teardown.
        hang.open();
        prepareGate.open();
    }

    std::string name() const override { return engineName; }
    std::string model() const override { return "scripted-1"; }
    using TranscriptionEngine::prepare;
    using TranscriptionEngine::transcribe;
    std::future<void> prepare(ModelProgressHandler) override
    {
        return executor_.submit([this] {
            // Counted before the wait and the failure, so a held or failed preparation is
            // included.
            prepares++;
            if (holdPrepare)
                prepareGate.wait();
            if (failPrepare)
                throw std::runtime_error("model files damaged");
        });
    }
    std::future<TranscriptionResult> transcribe(const std::filesystem::path& file, std::vector<double> changePoints,
                                                std::optional<std::string>, std::function<void(double)> progress,
                                                CancellationToken cancellation) override
    {
        // Recorded on the caller's thread, before the job starts. The token is not consulted
        // afterwards: a hanging call ends when the gate opens.
        cancellations.add(cancellation);
        std::string name = file.filename().string();
        return executor_.submit([this, name, changePoints, progress] {
            // Recorded before the script is acted on, so a test can wait for this entry and know
            // that the call has begun, even if it will hang.
            fileCalls.add({name, changePoints});
            started.add(name);
            // The count check keeps operator[] from inserting an entry for an unknown name.
            Script script = scripts.count(name) ? scripts[name] : Script::succeed;
            // A hanging call has already reported 0.25, and a failing one still reaches 1.0 before
            // it throws. The handler must not be empty, since calling an empty std::function
            // throws.
            progress(0.25);
            if (script == Script::hang)
                hang.wait();
            progress(1.0);
            if (script == Script::fail)
                throw std::runtime_error("decoder blew up on " + name);
            if (script == Script::empty)
                return TranscriptionResult{};
            return TranscriptionResult{{{0.0, 1.0, "Hello there.", 0.9f, 0.5f},
                                        {2.0, 3.5, "Second line.", 0.8f, 0.4f}},
                                       languages.count(name) ? languages[name] : std::optional<std::string>("en")};
        });
    }
    std::future<TranscriptionResult> transcribe(std::vector<float> piece, std::string label,
                                                std::optional<std::string>, double startingAt) override
    {
        return executor_.submit([this, piece = std::move(piece), label, startingAt] {
            // Takes the same path as a first-window call, but with the flag off, so the piece is
            // decoded to its end.
            return decodePiece(piece, label, startingAt, false).result;
        });
    }
    std::future<FirstWindow> transcribeFirstWindow(std::vector<float> piece, std::string label,
                                                   std::optional<std::string>, double startingAt) override
    {
        return executor_.submit(
            [this, piece = std::move(piece), label, startingAt] { return decodePiece(piece, label, startingAt, true); });
    }
    // Like the real engines, a release aborts the decode in progress first.
    std::future<void> release() override
    {
        // Done on the caller's thread, not in the job: a job queued behind the hanging call could
        // not be the one to free it.
        hang.open();
        return executor_.submit([this] { releases++; });
    }

private:
    // Records the call, then fails it or makes one segment spanning the decoded part. For 40,000
    // samples starting at 2.0 s with firstWindowCovers at 16,000, the segment ends at 3.0 and
    // decodedUntil is 3.0.
    FirstWindow decodePiece(const std::vector<float>& piece, const std::string& label, double startingAt,
                            bool firstWindow)
    {
        int index = pieceIndex_++;
        const auto count = piece.size();
        // Adding 0.5 before truncating rounds to the nearest sample, so a product of 47,999.9999
        // still gives 48,000.
        auto start = static_cast<std::int64_t>(startingAt * 16000 + 0.5);
        pieceCalls.add({start, count, firstWindow, keepSamples ? piece : std::vector<float>{}});
        // The call is already recorded and numbered here, so a failing piece shows up in
        // pieceCalls and uses up its index.
        if (failingPieces.count(index))
            throw std::runtime_error("piece failed");
        auto decoded = static_cast<std::int64_t>(count);
        if (firstWindow && firstWindowCovers) decoded = std::min(decoded, *firstWindowCovers);
        double end = startingAt + static_cast<double>(decoded) / 16000;
        FirstWindow window;
        // Only the second piece call reports a language, "de"; the others leave it unset.
        window.result = {{{startingAt, end, label + " piece " + std::to_string(index) + ".", {}, {}}},
                         index == 1 ? std::optional<std::string>("de") : std::nullopt};
        // Left unset when the whole piece was decoded, including when firstWindowCovers is at
        // least the piece's length.
        if (decoded < static_cast<std::int64_t>(count)) window.decodedUntil = end;
        return window;
    }

    // Touched only inside jobs on executor_, hence no lock.
    int pieceIndex_ = 0;
    // Declared last so that it is destroyed first, while the gates and recorders its jobs use
    // still exist.
    SerialExecutor executor_{"scripted-engine"};
};

// The hang and fail switches apply to whole-file calls only; piece calls follow pieceOutputs.
// Unlike the scripted engine, releasing does not open the gate, so a hanging call waits for the
// test or the destructor.
class ScriptedDiarizer : public SpeakerDiarizer {
public:
    DiarizationOutput output;
    // Piece calls take these in order (a missing output fails the call); `output` once they run out.
    std::deque<std::optional<DiarizationOutput>> pieceOutputs;
    std::atomic<int> pieceCalls{0};
    bool fail = false;
    bool failPrepare = false;
    bool hangDiarizing = false;
    Gate hang;
    std::atomic<int> prepares{0}, releases{0};

    ~ScriptedDiarizer() override { hang.open(); }

    std::string model() const override { return "scripted-diarizer"; }
    std::future<void> prepare(ProgressHandler) override
    {
        return executor_.submit([this] {
            prepares++;
            if (failPrepare)
                throw std::runtime_error("diarizer model missing");
        });
    }
    std::future<DiarizationOutput> diarizeFile(const std::filesystem::path&) override
    {
        return executor_.submit([this] {
            if (hangDiarizing)
                hang.wait();
            if (fail)
                throw std::runtime_error("diarizer failed");
            return output;
        });
    }
    std::future<DiarizationOutput> diarize(std::vector<float>) override
    {
        return executor_.submit([this] {
            pieceCalls++;
            if (pieceOutputs.empty())
                return output;
            auto next = pieceOutputs.front();
            // Removed before the check, so a scripted failure is used up and the next call moves
            // on to the next entry.
            pieceOutputs.pop_front();
            if (!next)
                throw std::runtime_error("piece diarization failed");
            return *next;
        });
    }
    std::future<void> release() override
    {
        return executor_.submit([this] { releases++; });
    }

private:
    SerialExecutor executor_{"scripted-diarizer"};
};

// Keeps each request and grants every permission. Completions run on the caller's thread before
// the method returns, so a caller must not hold a lock that its completion also takes.
class RecordingNotificationCenter : public UserNotificationCenter {
public:
    Recorder<UserNotificationRequest> requests;
    void setDelegate(std::weak_ptr<UserNotificationDelegate>) override {}
    void setCategories(std::vector<UserNotificationCategory>) override {}
    void add(UserNotificationRequest request, AddCompletion completion) override
    {
        requests.add(std::move(request));
        if (completion)
            completion(nullptr);
    }
    void getAuthorizationStatus(std::function<void(NotificationAuthorizationStatus)> completion) override
    {
        completion(NotificationAuthorizationStatus::authorized);
    }
    void requestAuthorization(std::function<void(bool)> completion) override { completion(true); }
};

// Runs what was posted to it only when told: the application's main executor in tests.
class ManualExecutor {
public:
    // The returned function keeps a pointer to this object, which must therefore outlive whoever
    // holds it. Posting is possible from any thread and only queues the work.
    std::function<void(std::function<void()>)> poster()
    {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        };
    }
    // Runs the work in posting order on the calling thread until the queue is empty, including
    // work posted along the way. Work that keeps reposting itself would never let it return.
    void runAll()
    {
        while (true) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty())
                    return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            // Called after the lock is released, because the work may post again and the mutex is
            // not recursive.
            work();
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

} // namespace vellumo::test
