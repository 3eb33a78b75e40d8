#pragma once

#include "language/LanguageEngine.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <stop_token>
#include <string>

namespace vellumo {

// A versioned prompt-and-parse job: builds the prompt for an input and reads the model's
// reply back into its output, throwing when the reply cannot be used. `id` names the
// prompt's version and is stored with what the task produced.
template <typename Task>
concept LanguageTask = requires(const Task& task, const typename Task::Input& input, const std::string& reply) {
    typename Task::Output;
    { Task::id } -> std::convertible_to<std::string_view>;
    { task.prompt(input) } -> std::same_as<Prompt>;
    { task.parse(reply, input) } -> std::same_as<typename Task::Output>;
};

// Runs a task on an engine with a fixed number of attempts. An unparsable reply counts as
// a failed attempt like an engine error; the same prompt is asked again at once, and the
// first attempt's error is reported when all fail. A stopped caller gets no further
// attempt: the run ends with LanguageCancelled.
struct LanguageTaskRunner {
    std::shared_ptr<LanguageEngine> engine;
    std::int64_t maxAttempts = 1;
    GenerationParameters generation;

    LanguageTaskRunner(std::shared_ptr<LanguageEngine> engine, std::int64_t maxAttempts, GenerationParameters generation)
        : engine(std::move(engine)), maxAttempts(std::max<std::int64_t>(1, maxAttempts)), generation(generation)
    {
    }

    template <LanguageTask Task>
    typename Task::Output run(const Task& task, const typename Task::Input& input, std::stop_token stop = {}) const
    {
        const Prompt prompt = task.prompt(input);
        std::exception_ptr first;
        for (std::int64_t attempt = 0; attempt < maxAttempts; ++attempt) {
            try {
                std::string reply = engine->generate(prompt, generation, stop);
                return task.parse(reply, input);
            } catch (...) {
                if (!first) first = std::current_exception();
            }
            if (stop.stop_requested()) throw LanguageCancelled();
        }
        std::rethrow_exception(first);
    }
};

} // namespace vellumo
