#pragma once

#include "models/ModelKey.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vellumo {

// What one background pipeline is doing for one session.
struct SessionActivity {
    // Declared in the order the jobs of one session are listed.
    enum class Pipeline { transcription, review, summary, semanticIndex };

    struct Stage {
        struct Queued {
            std::int64_t position = 0;
            bool operator==(const Queued&) const = default;
        };
        struct Diarizing {
            std::string track;
            bool operator==(const Diarizing&) const = default;
        };
        struct Transcribing {
            std::string track;
            std::int64_t index = 0;
            std::int64_t of = 0;
            bool operator==(const Transcribing&) const = default;
        };
        struct Reviewing {
            std::int64_t window = 0;
            std::int64_t of = 0;
            bool operator==(const Reviewing&) const = default;
        };
        struct SummarizingChunk {
            std::int64_t part = 0;
            std::int64_t of = 0;
            bool operator==(const SummarizingChunk&) const = default;
        };
        struct PreparingModel {
            bool operator==(const PreparingModel&) const = default;
        };
        struct Reducing {
            bool operator==(const Reducing&) const = default;
        };
        struct Indexing {
            bool operator==(const Indexing&) const = default;
        };
        struct WaitingForPower {
            bool operator==(const WaitingForPower&) const = default;
        };
        // The model the work needs could not be downloaded; it is tried again later.
        // `model` is the one that is missing (none when it is not known).
        struct WaitingForModel {
            std::optional<ModelKey> model;
            bool operator==(const WaitingForModel&) const = default;
        };

        std::variant<Queued, Diarizing, Transcribing, Reviewing, SummarizingChunk, PreparingModel, Reducing, Indexing,
                     WaitingForPower, WaitingForModel>
            value;

        static Stage queued(std::int64_t position) { return {Queued{position}}; }
        static Stage diarizing(std::string track) { return {Diarizing{std::move(track)}}; }
        static Stage transcribing(std::string track, std::int64_t index, std::int64_t of)
        {
            return {Transcribing{std::move(track), index, of}};
        }
        static Stage reviewing(std::int64_t window, std::int64_t of) { return {Reviewing{window, of}}; }
        static Stage summarizingChunk(std::int64_t part, std::int64_t of) { return {SummarizingChunk{part, of}}; }
        static Stage preparingModel() { return {PreparingModel{}}; }
        static Stage reducing() { return {Reducing{}}; }
        static Stage indexing() { return {Indexing{}}; }
        static Stage waitingForPower() { return {WaitingForPower{}}; }
        static Stage waitingForModel(std::optional<ModelKey> model = std::nullopt) { return {WaitingForModel{model}}; }

        template <typename T>
        const T* as() const
        {
            return std::get_if<T>(&value);
        }
        template <typename T>
        bool is() const
        {
            return std::holds_alternative<T>(value);
        }
        bool operator==(const Stage&) const = default;
    };

    std::string session;  // the session's folder name
    Pipeline pipeline = Pipeline::transcription;
    Stage stage;
    std::optional<double> fraction;

    bool operator==(const SessionActivity&) const = default;

    // Queued and power-waiting activities are not running jobs.
    bool isRunning() const;
    // The localised one-line label; only a queued activity's label depends on its pipeline.
    std::string label() const;
    // The localised detail line, when the stage has one.
    std::optional<std::string> progressDetail() const;
};

std::string_view toString(SessionActivity::Pipeline pipeline);
std::optional<SessionActivity::Pipeline> sessionPipelineFromString(std::string_view text);

} // namespace vellumo
