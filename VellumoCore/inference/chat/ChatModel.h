#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo::inference {

class ThreadPool;

// A model folder that cannot serve as the model it claims to be (config values missing or out of
// range, an architecture we do not run). File and tensor problems are `SafetensorsError`s.
class ChatModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decoder-only chat model with its cache: tokens go in, logits of the next token come out. One
// conversation at a time; not thread-safe (its owner serialises calls).
//
// Each implementation loads itself from a model folder (config.json and the safetensors weights):
//     static std::unique_ptr<X> load(const std::filesystem::path& folder, std::shared_ptr<ThreadPool> pool);
class ChatModel {
public:
    virtual ~ChatModel() = default;

    virtual int64_t vocabularySize() const = 0;
    // Token ids that end a reply.
    virtual const std::vector<int32_t>& endTokens() const = 0;
    // Tokens the cache holds (the position of the next token).
    virtual int64_t cachedTokens() const = 0;

    // Runs the tokens after what the cache holds, all at once; returns the logits
    // [vocabularySize] after the last of them. An empty batch is an error.
    virtual std::vector<float> prefill(std::span<const int32_t> tokens) = 0;
    // One token; returns the logits after it.
    virtual std::vector<float> decode(int32_t token) = 0;

    // Forgets the conversation.
    virtual void reset() = 0;
    // Keeps the first `tokens` cached tokens; false when the model's state cannot be cut back
    // there (recurrent layers), in which case the cache is unchanged and the caller resets.
    virtual bool trimCache(int64_t tokens) = 0;
};

} // namespace vellumo::inference
