#pragma once

#include "activity/SessionActivity.h"
#include "foundation/BackgroundWork.h"
#include "foundation/SerialExecutor.h"
#include "language/HelperError.h"
#include "language/LanguageEngine.h"
#include "models/LanguageSource.h"
#include "models/ModelKey.h"
#include "sessions/Transcript.h"
#include "summaries/MeetingSummary.h"
#include "summarising/DraftWriting.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vellumo {

class Clock;
class LanguageModelHost;
class MeetingGroupStore;
class SettingsStore;

// Turns a session's transcript into "summary.json", its only writer. Requests for one
// folder share one run; runs of different folders may overlap and share the resident
// model through the host's borrow count. Bookkeeping runs on the summariser's executor;
// each run works on a thread of its own and stops at the next step once cancelled.
class MeetingSummarizer {
public:
    // Why a summary could not be made; carries no sentence for the user.
    class SummaryError : public std::runtime_error {
    public:
        enum class Kind { modelUnavailable, summaryRejected, helperUnavailable, nothingToSummarize, allChunksFailed };
        static SummaryError modelUnavailable(std::string text);
        static SummaryError summaryRejected(std::string text);
        static SummaryError helperUnavailable(HelperError error);
        static SummaryError nothingToSummarize();
        static SummaryError allChunksFailed();

        Kind kind;
        std::string text;
        std::optional<HelperError> helper;

        bool operator==(const SummaryError& other) const
        {
            return kind == other.kind && text == other.text && helper == other.helper;
        }

    private:
        SummaryError(Kind kind, std::string text, std::optional<HelperError> helper);
    };

    using HelperEngines = std::function<std::shared_ptr<LanguageEngine>(const HelperModel&)>;
    using SessionChangedHandler = std::function<void(const std::filesystem::path&)>;
    using ActivityHandler = std::function<void(const std::vector<SessionActivity>&)>;
    // Blocks until the models are on disk; throws when they cannot be.
    using EnsureModels = std::function<void(const std::vector<ModelKey>&)>;
    // True while the summary should wait (a transcription is running).
    using WaitWhile = std::function<bool()>;

    struct Options {
        MeetingGroupStore* groups = nullptr;
        HelperEngines helperEngines;
        std::chrono::steady_clock::duration busyPollInterval = std::chrono::seconds(1);
        // The people-records folder; speaker names are filled in only when it is set.
        std::optional<std::filesystem::path> speakers;
        std::uint64_t physicalMemory = 0; // 0: the computer's own
        const Clock* clock = nullptr;     // none: the system clock
    };

    MeetingSummarizer(LanguageModelHost& host, SettingsStore& defaults, Options options);
    // Stops every run and waits for it.
    ~MeetingSummarizer();
    MeetingSummarizer(const MeetingSummarizer&) = delete;
    MeetingSummarizer& operator=(const MeetingSummarizer&) = delete;

    void setSessionChangedHandler(SessionChangedHandler handler);
    void setActivityHandler(ActivityHandler handler);
    void setEnsureModels(EnsureModels ensure);
    void setDraftWriter(std::shared_ptr<DraftWriting> writer);

    // The summary that was written, or why none was: SummaryError, LanguageCancelled, or
    // the transcript's read error.
    std::shared_future<MeetingSummary> summarize(const std::filesystem::path& folder, WaitWhile waitWhile = {});
    // Stops any summary of the folder and cancels its drafts. Returns at once.
    void cancel(const std::filesystem::path& folder);

    // The segments to summarise: the reviewed transcript when it has as many segments as
    // the original, else the original, with the reader's matching edits applied to either.
    static std::pair<std::vector<Transcript::Segment>, MeetingSummary::Source>
    sourceSegments(const Transcript& transcript, const std::filesystem::path& folder);

    // The activity a pipeline progress report stands for.
    static SessionActivity progressActivity(const std::string& session, std::int64_t done, std::int64_t total);

private:
    struct Call {
        std::shared_future<MeetingSummary> future;
        std::shared_ptr<std::stop_source> stop;
        std::uint64_t id = 0;
    };

    MeetingSummary run(const std::filesystem::path& folder, const WaitWhile& waitWhile, std::stop_token stop);
    MeetingSummary runJob(const std::filesystem::path& folder, const Transcript& transcript,
                          const std::optional<SpeakerNames>& names, std::vector<Transcript::Segment> segments,
                          MeetingSummary::Source source, const LanguageSource& languageSource, std::uint64_t token,
                          std::stop_token stop);
    std::uint64_t waitForTranscription(const std::string& name, const WaitWhile& waitWhile, std::stop_token stop);

    std::uint64_t newToken();
    void setActive(std::optional<SessionActivity> activity, std::optional<std::uint64_t> token);
    void clearActive(std::optional<std::uint64_t> token);
    void updateActive(SessionActivity activity, std::uint64_t token);
    void publish();

    LanguageModelHost& host_;
    SettingsStore& defaults_;
    Options options_;
    const Clock& clock_;
    SessionChangedHandler sessionChangedHandler_;
    ActivityHandler activityHandler_;
    EnsureModels ensureModels_;
    std::shared_ptr<DraftWriting> draftWriter_;
    std::optional<SessionActivity> active_;
    std::optional<std::uint64_t> activeToken_;
    std::map<std::string, Call> calls_;
    std::uint64_t nextToken_ = 0;
    std::uint64_t nextCall_ = 0;
    // Declared last: destroyed first, so every run has stopped before the state goes.
    SerialExecutor executor_;
    BackgroundWork work_;
};

} // namespace vellumo
