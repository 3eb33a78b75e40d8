// Fuzz target: the JSON files of a chat model's repository (config.json, generation_config.json,
// tokenizer.json, tokenizer_config.json) as they come from the network or the user's disk.
// Whatever the bytes, the readers either accept them or refuse them with their own errors; a
// crash, a sanitizer report, a hang or any other exception is a fault.
//
// The first byte picks the reader, the rest is the file.

#include "inference/chat/ChatModel.h"
#include "inference/chat/Gemma4Config.h"
#include "inference/chat/Qwen35Config.h"
#include "inference/formats/AffineQuant.h"
#include "inference/formats/Safetensors.h"
#include "inference/runtime/ModelText.h"
#include "inference/text/Tokenizer.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vellumo::inference;

namespace {

// The configuration readers over one parsed config.json, with the file as its own generation
// config too (their end tokens go through the same reader).
void readConfig(const nlohmann::json& config)
{
    try {
        (void)Qwen35Config::fromJson(config, &config);
    } catch (const ChatModelError&) {
    }
    try {
        (void)Gemma4Config::fromJson(config, &config);
    } catch (const ChatModelError&) {
    }
    try {
        (void)AffineQuant::fromConfig(config);
    } catch (const SafetensorsError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        try {
            readConfig(parseModelJson(text, "config.json"));
        } catch (const ModelTextError&) {
        }
        break;
    case 1:
        try {
            const Tokenizer tokenizer = Tokenizer::fromJson(text);
            // A tokenizer that loads must also encode and decode.
            const auto ids = tokenizer.encode("Hello <|im_end|> wörld\n\t 123", false);
            (void)tokenizer.decode(ids, false);
        } catch (const TokenizerError&) {
        }
        break;
    default: {
        // tokenizer_config.json beside a small valid tokenizer.json.
        static constexpr std::string_view tokenizerJson =
            R"({"added_tokens": [], "normalizer": null, "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": false, "use_regex": false},)"
            R"( "decoder": {"type": "ByteLevel"}, "model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": [["a", "b"]]}})";
        try {
            const Tokenizer tokenizer = Tokenizer::fromJson(tokenizerJson, text);
            (void)tokenizer.chatTemplate();
            (void)tokenizer.bosToken();
            (void)tokenizer.eosToken();
        } catch (const TokenizerError&) {
        }
        break;
    }
    }
    return 0;
}
