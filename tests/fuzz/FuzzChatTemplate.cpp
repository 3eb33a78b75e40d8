// Fuzz target: a chat template (chat_template.jinja, or the template in tokenizer_config.json)
// as it comes from a model repository. A template is either refused when it is read or rendered;
// rendering a refused construct, raise_exception() and impossible values are a
// ChatTemplateError. A crash, a sanitizer report, a hang or any other exception is a fault.

#include "inference/text/ChatTemplate.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vellumo::inference;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    try {
        const ChatTemplate chat(source);
        ChatTemplateOptions options;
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
