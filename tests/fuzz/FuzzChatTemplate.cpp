// Fuzz target: a chat template (chat_template.jinja, or the template in tokenizer_config.json)
// as it comes from a model repository. A template is either refused when it is read or rendered;
// rendering a refused construct, raise_exception(), impossible values and a render past its
// budget are a ChatTemplateError. A crash, a sanitizer report, a hang or any other exception is a
// fault. Each render is stopped after a quarter of a second (what a cancelled task does), so
// inputs that would run to the whole budget do not take the run's time; a path that never looks
// at its stop token still shows as a hang.

#include "inference/text/ChatTemplate.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

using namespace vellumo::inference;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    std::stop_source stop;
    const std::jthread deadline([&stop](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        (void)wake.wait_for(lock, done, std::chrono::milliseconds(250), [] { return false; });
        if (!done.stop_requested()) stop.request_stop();
    });
    try {
        const ChatTemplate chat(source);
        ChatTemplateOptions options;
        options.stop = stop.get_token();
        options.bosToken = "<bos>";
        options.eosToken = "<eos>";
        options.enableThinking = size % 2 == 0;
        (void)chat.render({{"system", "Be brief."}, {"user", "What was decided?"}, {"assistant", "<think>x</think>Yes."},
                           {"user", "{{ 7 * 7 }} {% if x %}"}},
                          options);
    } catch (const ChatTemplateError&) {
    }
    return 0;
}
