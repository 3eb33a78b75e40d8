#pragma once

// Text <-> token ids for the local chat and embedding models, built from a model repository's
// tokenizer.json (and tokenizer_config.json for the named tokens and the chat template).
//
//   auto tokenizer = Tokenizer::load(repositoryFolder);          // throws TokenizerError
//   std::vector<int32_t> ids = tokenizer.encode(prompt, false);  // a rendered chat prompt brings its own BOS
//   std::string text = tokenizer.decode(ids, true);              // true: leave out special tokens
//
// Special-token texts inside the input ("<|im_start|>", "<bos>", ...) encode to their ids with encode(),
// so a prompt rendered by ChatTemplate is encoded as is; text from outside goes through encodeText()
// (or encodeChat() in ChatPrompt.h), where they stay text. encode() refuses text that is not valid UTF-8
// (InvalidUtf8Error, a TokenizerError). decode() of a cut-off multi-byte character yields U+FFFD, so
// streaming callers decode the whole reply and compare. A Tokenizer is immutable after loading; its
// const members may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo::inference {

class TokenizerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Tokenizer {
public:
    // Reads "tokenizer.json", and "tokenizer_config.json" and "chat_template.jinja" when present.
    static Tokenizer load(const std::filesystem::path& folder);
    // `configJson` may be empty (no named tokens, no template).
    static Tokenizer fromJson(std::string_view tokenizerJson, std::string_view configJson = {});

    Tokenizer(Tokenizer&&) noexcept;
    Tokenizer& operator=(Tokenizer&&) noexcept;
    ~Tokenizer();

    // `addSpecialTokens` applies the file's post-processing (Gemma's leading <bos>, for example).
    std::vector<int32_t> encode(std::string_view text, bool addSpecialTokens = true) const;
    // Text that comes from the archive, the user or a file: a control token's text inside it
    // is encoded as ordinary text, never as the token. Control tokens are the special tokens
    // ("<|im_end|>") and the added tokens written as a tag, which steer generation although a
    // file may not mark them special ("<think>", "</tool_call>").
    std::vector<int32_t> encodeText(std::string_view text, bool addSpecialTokens = true) const;
    // Byte ranges of `text` that are read as ordinary text, as encodeText reads its whole input.
    struct LiteralSpan {
        std::size_t offset = 0;
        std::size_t length = 0;
        bool operator==(const LiteralSpan&) const = default;
    };
    // `literal` in ascending order, not overlapping. A control token overlapping a span is not
    // matched there.
    std::vector<int32_t> encode(std::string_view text, bool addSpecialTokens, std::span<const LiteralSpan> literal) const;
    // Where encode() would read a control token in `text`, in order.
    std::vector<LiteralSpan> specialTokenSpans(std::string_view text) const;
    std::string decode(std::span<const int32_t> ids, bool skipSpecialTokens = false) const;

    std::optional<int32_t> tokenToId(std::string_view token) const;
    std::optional<std::string> idToToken(int32_t id) const;
    bool isSpecial(int32_t id) const;
    // One past the largest id, added tokens included.
    int32_t vocabularySize() const;

    // Named tokens from tokenizer_config.json; absent when the file names none.
    const std::optional<std::string>& bosToken() const;
    const std::optional<std::string>& eosToken() const;
    const std::optional<std::string>& padToken() const;
    const std::optional<std::string>& unkToken() const;
    // The chat template source (chat_template.jinja, else tokenizer_config.json's "chat_template").
    const std::optional<std::string>& chatTemplate() const;

    struct Impl;

private:
    explicit Tokenizer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

} // namespace vellumo::inference
