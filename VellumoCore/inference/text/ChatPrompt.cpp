#include "inference/text/ChatPrompt.h"

#include <string>
#include <string_view>

namespace vellumo::inference {

namespace {

// Each special token's text inside a content is stood in for, while the template renders, by a
// marker and an index into the texts it replaced: characters of a private-use plane, which
// templates pass through untouched. A marker character already in a content is itself replaced,
// so every marker in the rendered prompt is one of ours.
constexpr char32_t kMarker = 0xF0000;
constexpr char32_t kIndexBase = 0xF0001;
constexpr std::size_t kIndexRadix = 65000; // two index characters: ample for any content
constexpr std::size_t kCharacterBytes = 4; // every character of plane 15 takes four bytes

void appendCharacter(std::string& out, char32_t c)
{
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// The plane-15 character at `at`, or 0 when the bytes there are not one.
char32_t characterAt(std::string_view text, std::size_t at)
{
    if (at + kCharacterBytes > text.size()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (byte(0) != 0xF3 || (byte(1) & 0xF0) != 0xB0) return 0;
    return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) | (char32_t(byte(2) & 0x3F) << 6) | char32_t(byte(3) & 0x3F);
}

std::string markerText()
{
    std::string text;
    appendCharacter(text, kMarker);
    return text;
}

class Substitution {
public:
    explicit Substitution(const Tokenizer& tokenizer) : tokenizer_(tokenizer), marker_(markerText()) {}

    std::string protect(const std::string& content)
    {
        std::string out;
        out.reserve(content.size());
        std::size_t copied = 0;
        auto replace = [&](std::size_t at, std::size_t length) {
            out.append(content, copied, at - copied);
            const std::size_t index = literals_.size();
            literals_.push_back(content.substr(at, length));
            out += marker_;
            appendCharacter(out, kIndexBase + static_cast<char32_t>(index / kIndexRadix));
            appendCharacter(out, kIndexBase + static_cast<char32_t>(index % kIndexRadix));
            copied = at + length;
        };
        const auto specials = tokenizer_.specialTokenSpans(content);
        auto special = specials.begin();
        for (std::size_t at = content.find(marker_);; at = content.find(marker_, at + marker_.size())) {
            const std::size_t markerAt = at == std::string::npos ? content.size() : at;
            for (; special != specials.end() && special->offset < markerAt; ++special)
                if (special->offset >= copied) replace(special->offset, special->length);
            if (at == std::string::npos) break;
            if (at >= copied) replace(at, marker_.size());
        }
        out.append(content, copied);
        return out;
    }

    // The rendered prompt with every stand-in put back, and where the put-back texts lie.
    std::pair<std::string, std::vector<Tokenizer::LiteralSpan>> restore(std::string_view rendered) const
    {
        std::string text;
        text.reserve(rendered.size());
        std::vector<Tokenizer::LiteralSpan> spans;
        std::size_t copied = 0;
        for (std::size_t at = rendered.find(marker_); at != std::string_view::npos; at = rendered.find(marker_, copied)) {
            const char32_t high = characterAt(rendered, at + kCharacterBytes);
            const char32_t low = characterAt(rendered, at + 2 * kCharacterBytes);
            const bool wellFormed = high >= kIndexBase && low >= kIndexBase && low - kIndexBase < kIndexRadix;
            const std::size_t index = wellFormed ? (high - kIndexBase) * kIndexRadix + (low - kIndexBase) : literals_.size();
            if (index >= literals_.size())
                throw ChatTemplateError("the chat template cut a message apart inside a special token's text");
            text.append(rendered, copied, at - copied);
            spans.push_back({text.size(), literals_[index].size()});
            text += literals_[index];
            copied = at + 3 * kCharacterBytes;
        }
        text.append(rendered, copied);
        return {std::move(text), std::move(spans)};
    }

private:
    const Tokenizer& tokenizer_;
    const std::string marker_;
    std::vector<std::string> literals_;
};

} // namespace

std::vector<int32_t> encodeChat(const Tokenizer& tokenizer, const ChatTemplate& chatTemplate, const std::vector<ChatMessage>& messages,
                                const ChatTemplateOptions& options, bool addSpecialTokens)
{
    Substitution substitution(tokenizer);
    std::vector<ChatMessage> protectedMessages;
    protectedMessages.reserve(messages.size());
    for (const auto& message : messages) protectedMessages.push_back({message.role, substitution.protect(message.content)});
    const auto [text, literal] = substitution.restore(chatTemplate.render(protectedMessages, options));
    return tokenizer.encode(text, addSpecialTokens, literal);
}

} // namespace vellumo::inference
