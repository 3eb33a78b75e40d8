#include "inference/text/Tokenizer.h"

#include "inference/runtime/ModelText.h"
#include "inference/text/TokenizerUnicode.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <queue>
#include <tuple>
#include <unordered_map>

namespace vellumo::inference {

namespace {

using nlohmann::json;

// Token ids index tables of one entry per id, so a file's ids are bounded before anything is
// sized by them; the largest vocabularies in use hold a few hundred thousand.
constexpr std::int64_t tokenIdLimit = std::int64_t{1} << 22;

int32_t tokenId(const json& node, std::string_view token)
{
    if (!node.is_number_integer())
        throw TokenizerError(fmt::format("the id of \"{}\" in tokenizer.json is not a whole number", token));
    const auto id = node.is_number_unsigned() ? (node.get<std::uint64_t>() >= std::uint64_t(tokenIdLimit) ? tokenIdLimit : node.get<std::int64_t>())
                                              : node.get<std::int64_t>();
    if (id < 0) throw TokenizerError(fmt::format("negative token id for \"{}\" in tokenizer.json", token));
    if (id >= tokenIdLimit) throw TokenizerError(fmt::format("token id of \"{}\" in tokenizer.json is out of range", token));
    return static_cast<int32_t>(id);
}

// The word-splitting expressions of the byte-level files, recognised by their exact text. The second
// differs from the first only in joining combining marks to letter runs.
constexpr std::string_view qwenSplitLetters =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";
constexpr std::string_view qwenSplitLettersAndMarks =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?[\p{L}\p{M}]+|\p{N}| ?[^\s\p{L}\p{M}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

enum class SplitBehavior { removed, isolated, mergedWithPrevious, mergedWithNext, contiguous };

struct NormalizerStep {
    enum class Kind { nfc, replace } kind;
    std::string pattern;
    std::string content;
};

struct PreTokenizerStep {
    enum class Kind { splitString, splitWords, byteLevel } kind;
    std::string pattern;     // splitString
    bool wordsWithMarks = false; // splitWords: the second expression above
    SplitBehavior behavior = SplitBehavior::isolated;
};

struct DecoderStep {
    enum class Kind { byteLevel, replace, byteFallback, fuse } kind;
    std::string pattern;
    std::string content;
};

struct TemplatePiece {
    bool sequence = false;
    std::vector<int32_t> ids; // the special token's ids
};

struct AddedToken {
    std::string content;
    int32_t id = 0;
    bool special = false;
};

// An added token written as a tag: "<" or "[", a name without white space, then ">" or "]".
// Files mark reasoning and tool markers ("<think>", "</tool_call>", "<|fim_prefix|>") as not
// special, yet they steer what the model writes, so they count as control tokens.
bool isTag(std::string_view text)
{
    if (text.size() < 3) return false;
    const bool angle = text.front() == '<' && text.back() == '>';
    const bool square = text.front() == '[' && text.back() == ']';
    if (!angle && !square) return false;
    const std::string_view name = text.substr(1, text.size() - 2);
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '<' || c == '>' || c == '[' || c == ']';
    });
}

// Byte trie over the added tokens' texts for leftmost-longest matching.
struct AddedTokenTrie {
    struct Node {
        std::vector<std::pair<unsigned char, int32_t>> children;
        int32_t tokenId = -1;
    };
    std::vector<Node> nodes{1};
    std::array<bool, 256> firstByte{};

    void add(std::string_view text, int32_t id) {
        if (text.empty()) return;
        firstByte[static_cast<unsigned char>(text[0])] = true;
        int32_t node = 0;
        for (char ch : text) {
            const auto b = static_cast<unsigned char>(ch);
            int32_t next = -1;
            for (const auto& [key, child] : nodes[static_cast<std::size_t>(node)].children)
                if (key == b) next = child;
            if (next < 0) {
                next = static_cast<int32_t>(nodes.size());
                nodes[static_cast<std::size_t>(node)].children.emplace_back(b, next);
                nodes.emplace_back();
            }
            node = next;
        }
        nodes[static_cast<std::size_t>(node)].tokenId = id;
    }

    // Longest token starting at `at`: (id, length) or (-1, 0).
    std::pair<int32_t, std::size_t> longestAt(std::string_view text, std::size_t at) const {
        std::pair<int32_t, std::size_t> best{-1, 0};
        if (!firstByte[static_cast<unsigned char>(text[at])]) return best;
        int32_t node = 0;
        for (std::size_t i = at; i < text.size(); ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            int32_t next = -1;
            for (const auto& [key, child] : nodes[static_cast<std::size_t>(node)].children)
                if (key == b) next = child;
            if (next < 0) break;
            node = next;
            if (nodes[static_cast<std::size_t>(node)].tokenId >= 0)
                best = {nodes[static_cast<std::size_t>(node)].tokenId, i + 1 - at};
        }
        return best;
    }
};

std::string byteToUnicodeText(int b) {
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> t;
        char32_t next = 0x100;
        for (int i = 0; i < 256; ++i) {
            const bool printable = (i >= 33 && i <= 126) || (i >= 161 && i <= 172) || (i >= 174 && i <= 255);
            const char32_t c = printable ? static_cast<char32_t>(i) : next++;
            unicode::appendUtf8(t[static_cast<std::size_t>(i)], c);
        }
        return t;
    }();
    return table[static_cast<std::size_t>(b)];
}

// Code point -> byte for the byte-level alphabet; -1 outside it.
int unicodeToByte(char32_t c) {
    static const std::unordered_map<char32_t, int> table = [] {
        std::unordered_map<char32_t, int> t;
        for (int i = 0; i < 256; ++i) t.emplace(unicode::decodeUtf8(byteToUnicodeText(i))[0], i);
        return t;
    }();
    const auto it = table.find(c);
    return it == table.end() ? -1 : it->second;
}

std::string replaceAll(std::string text, std::string_view pattern, std::string_view content) {
    if (pattern.empty()) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = text.find(pattern, at);
        if (hit == std::string::npos) break;
        out.append(text, at, hit - at);
        out.append(content);
        at = hit + pattern.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

std::size_t utf8Length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Match ends of the byte-level word expression over `s`; returns the end of the match at `i`.
std::size_t wordMatchEnd(const std::u32string& s, std::size_t i, bool withMarks) {
    const std::size_t n = s.size();
    auto cls = [&](std::size_t k) { return unicode::characterClass(s[k]); };
    auto isLetterRun = [&](std::size_t k) {
        const uint8_t c = cls(k);
        return (c & unicode::letter) != 0 || (withMarks && (c & unicode::mark) != 0);
    };
    auto isSpace = [&](std::size_t k) { return (cls(k) & unicode::space) != 0; };
    auto isNewline = [&](std::size_t k) { return s[k] == U'\r' || s[k] == U'\n'; };
    auto isPunct = [&](std::size_t k) {
        const uint8_t c = cls(k);
        if (c & (unicode::space | unicode::letter | unicode::number)) return false;
        return !(withMarks && (c & unicode::mark));
    };
    const char32_t c = s[i];

    // 's 't 're 've 'm 'll 'd, ASCII case-insensitive.
    if (c == U'\'' && i + 1 < n) {
        auto lower = [&](std::size_t k) { return k < n && s[k] < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(s[k]))) : s[k]; };
        const char32_t a = lower(i + 1);
        if (a == U's' || a == U't' || a == U'm' || a == U'd') return i + 2;
        const char32_t b = lower(i + 2);
        if ((a == U'r' && b == U'e') || (a == U'v' && b == U'e') || (a == U'l' && b == U'l')) return i + 3;
    }
    // One optional non-letter, non-number, non-newline, then a letter run.
    {
        const uint8_t k = cls(i);
        const bool prefix = !isNewline(i) && !(k & (unicode::letter | unicode::number));
        std::size_t start = std::string::npos;
        if (prefix && i + 1 < n && isLetterRun(i + 1)) start = i + 1;
        else if (isLetterRun(i)) start = i;
        if (start != std::string::npos) {
            std::size_t j = start;
            while (j < n && isLetterRun(j)) ++j;
            return j;
        }
    }
    if (cls(i) & unicode::number) return i + 1;
    // Optional space, a punctuation run, trailing newlines.
    {
        std::size_t start = std::string::npos;
        if (c == U' ' && i + 1 < n && isPunct(i + 1)) start = i + 1;
        else if (isPunct(i)) start = i;
        if (start != std::string::npos) {
            std::size_t j = start;
            while (j < n && isPunct(j)) ++j;
            while (j < n && isNewline(j)) ++j;
            return j;
        }
    }
    if (isSpace(i)) {
        std::size_t j = i;
        while (j < n && isSpace(j)) ++j;
        // A whitespace run up to its last newline.
        for (std::size_t k = j; k > i; --k)
            if (isNewline(k - 1)) return k;
        // A whitespace run not followed by a non-space: at the end of the text all of it, else all but
        // its last character (which then starts the next word).
        if (j == n) return j;
        if (j - 1 > i) return j - 1;
        return j;
    }
    return i + 1;
}

std::vector<std::pair<std::size_t, std::size_t>> wordMatches(std::string_view piece, bool withMarks) {
    const std::u32string s = unicode::decodeUtf8(piece);
    // Byte offsets of each code point.
    std::vector<std::size_t> offsets;
    offsets.reserve(s.size() + 1);
    for (std::size_t b = 0; b < piece.size(); b += utf8Length(static_cast<unsigned char>(piece[b]))) offsets.push_back(b);
    offsets.push_back(piece.size());
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t end = wordMatchEnd(s, i, withMarks);
        out.emplace_back(offsets[i], offsets[end]);
        i = end;
    }
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> stringMatches(std::string_view piece, std::string_view pattern) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (pattern.empty()) return out;
    for (std::size_t at = piece.find(pattern); at != std::string_view::npos; at = piece.find(pattern, at + pattern.size()))
        out.emplace_back(at, at + pattern.size());
    return out;
}

void splitByMatches(std::string_view piece, const std::vector<std::pair<std::size_t, std::size_t>>& matches,
                    SplitBehavior behavior, std::vector<std::string>& out) {
    // Alternate gaps and matches, then join them as the behaviour says.
    std::vector<std::pair<std::string_view, bool>> parts; // (text, is match)
    std::size_t at = 0;
    for (const auto& [b, e] : matches) {
        if (b > at) parts.emplace_back(piece.substr(at, b - at), false);
        parts.emplace_back(piece.substr(b, e - b), true);
        at = e;
    }
    if (at < piece.size()) parts.emplace_back(piece.substr(at), false);
    std::string pending;
    bool havePending = false;
    for (const auto& [text, isMatch] : parts) {
        switch (behavior) {
        case SplitBehavior::removed:
            if (!isMatch) out.emplace_back(text);
            break;
        case SplitBehavior::isolated:
            out.emplace_back(text);
            break;
        case SplitBehavior::mergedWithPrevious:
            if (isMatch && !out.empty() && havePending) out.back() += text;
            else out.emplace_back(text);
            havePending = !isMatch;
            break;
        case SplitBehavior::mergedWithNext:
            if (isMatch) {
                pending += text;
                havePending = true;
            } else {
                out.emplace_back(pending + std::string(text));
                pending.clear();
                havePending = false;
            }
            break;
        case SplitBehavior::contiguous:
            if (isMatch && havePending && !out.empty()) out.back() += text;
            else out.emplace_back(text);
            havePending = isMatch;
            break;
        }
    }
    if (behavior == SplitBehavior::mergedWithNext && havePending) out.push_back(pending);
}

std::optional<std::string> namedToken(const json& config, const char* key) {
    const auto it = config.find(key);
    if (it == config.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object() && it->contains("content") && (*it)["content"].is_string()) return (*it)["content"].get<std::string>();
    return std::nullopt;
}

std::string readWholeFile(const std::filesystem::path& path) {
    try {
        return readModelText(path);
    } catch (const ModelTextError& e) {
        throw TokenizerError(e.what());
    }
}

std::string typeOf(const json& node) {
    const auto it = node.find("type");
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string("(no type)");
}

SplitBehavior parseBehavior(const json& node) {
    const std::string b = node.value("behavior", std::string("Isolated"));
    if (b == "Removed") return SplitBehavior::removed;
    if (b == "Isolated") return SplitBehavior::isolated;
    if (b == "MergedWithPrevious") return SplitBehavior::mergedWithPrevious;
    if (b == "MergedWithNext") return SplitBehavior::mergedWithNext;
    if (b == "Contiguous") return SplitBehavior::contiguous;
    throw TokenizerError(fmt::format("unsupported split behavior \"{}\" in tokenizer.json", b));
}

std::string stringPattern(const json& node, const char* what) {
    const auto& pattern = node.at("pattern");
    if (pattern.contains("String")) return pattern["String"].get<std::string>();
    throw TokenizerError(fmt::format("unsupported {} pattern in tokenizer.json: only plain strings are known", what));
}

} // namespace

struct Tokenizer::Impl {
    std::unordered_map<std::string, int32_t> vocab;
    std::vector<std::string> idToText;
    std::vector<bool> addedId;
    std::vector<bool> specialId;
    // Special tokens, and added tokens written as a tag ("<think>", "<tool_call>", "[multimodal]"):
    // the tokens that steer generation, which text from outside never becomes.
    std::vector<bool> controlId;
    std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> merges; // (a, b) -> (rank, merged)
    AddedTokenTrie addedTrie;
    AddedTokenTrie plainAddedTrie; // the added tokens that are not control tokens (runs of spaces, ...)
    bool hasAddedTokens = false;
    std::optional<int32_t> unkId;
    bool fuseUnk = false;
    bool byteFallback = false;
    bool ignoreMerges = false;
    std::array<int32_t, 256> byteTokens{}; // <0xHH> ids, -1 when missing
    std::vector<NormalizerStep> normalizers;
    std::vector<PreTokenizerStep> preTokenizers;
    std::vector<DecoderStep> decoders;
    std::vector<TemplatePiece> postSingle;
    bool cleanUpSpaces = false;
    std::optional<std::string> bos, eos, pad, unk, chatTemplate;

    void parseNormalizer(const json& node);
    void parsePreTokenizer(const json& node);
    void parseDecoder(const json& node);
    void parsePostProcessor(const json& node);
    void parseModel(const json& node);

    std::string normalize(std::string text) const;
    std::vector<std::string> preTokenize(std::string text) const;
    void bpe(std::string_view piece, std::vector<int32_t>& out) const;
    int32_t lookup(std::string_view text) const {
        const auto it = vocab.find(std::string(text));
        return it == vocab.end() ? -1 : it->second;
    }
};

void Tokenizer::Impl::parseNormalizer(const json& node) {
    if (node.is_null()) return;
    const std::string type = typeOf(node);
    if (type == "Sequence") {
        for (const auto& step : node.at("normalizers")) parseNormalizer(step);
    } else if (type == "NFC") {
        normalizers.push_back({NormalizerStep::Kind::nfc, {}, {}});
    } else if (type == "Replace") {
        normalizers.push_back({NormalizerStep::Kind::replace, stringPattern(node, "Replace normalizer"), node.at("content").get<std::string>()});
    } else {
        throw TokenizerError(fmt::format("unsupported normalizer \"{}\" in tokenizer.json", type));
    }
}

void Tokenizer::Impl::parsePreTokenizer(const json& node) {
    if (node.is_null()) return;
    const std::string type = typeOf(node);
    if (type == "Sequence") {
        for (const auto& step : node.at("pretokenizers")) parsePreTokenizer(step);
    } else if (type == "Split") {
        if (node.value("invert", false)) throw TokenizerError("unsupported inverted Split pre-tokenizer in tokenizer.json");
        PreTokenizerStep step{PreTokenizerStep::Kind::splitString, {}, false, parseBehavior(node)};
        const auto& pattern = node.at("pattern");
        if (pattern.contains("Regex")) {
            const std::string regex = pattern["Regex"].get<std::string>();
            if (regex == qwenSplitLetters) step.kind = PreTokenizerStep::Kind::splitWords;
            else if (regex == qwenSplitLettersAndMarks) {
                step.kind = PreTokenizerStep::Kind::splitWords;
                step.wordsWithMarks = true;
            } else {
                throw TokenizerError(fmt::format("unsupported Split pre-tokenizer expression in tokenizer.json: {}", regex));
            }
        } else {
            step.pattern = stringPattern(node, "Split pre-tokenizer");
        }
        preTokenizers.push_back(std::move(step));
    } else if (type == "ByteLevel") {
        if (node.value("add_prefix_space", false)) throw TokenizerError("unsupported ByteLevel pre-tokenizer option add_prefix_space in tokenizer.json");
        if (node.value("use_regex", true)) throw TokenizerError("unsupported ByteLevel pre-tokenizer option use_regex in tokenizer.json");
        preTokenizers.push_back({PreTokenizerStep::Kind::byteLevel, {}, false, SplitBehavior::isolated});
    } else {
        throw TokenizerError(fmt::format("unsupported pre-tokenizer \"{}\" in tokenizer.json", type));
    }
}

void Tokenizer::Impl::parseDecoder(const json& node) {
    if (node.is_null()) return;
    const std::string type = typeOf(node);
    if (type == "Sequence") {
        for (const auto& step : node.at("decoders")) parseDecoder(step);
    } else if (type == "ByteLevel") {
        decoders.push_back({DecoderStep::Kind::byteLevel, {}, {}});
    } else if (type == "Replace") {
        decoders.push_back({DecoderStep::Kind::replace, stringPattern(node, "Replace decoder"), node.at("content").get<std::string>()});
    } else if (type == "ByteFallback") {
        decoders.push_back({DecoderStep::Kind::byteFallback, {}, {}});
    } else if (type == "Fuse") {
        decoders.push_back({DecoderStep::Kind::fuse, {}, {}});
    } else {
        throw TokenizerError(fmt::format("unsupported decoder \"{}\" in tokenizer.json", type));
    }
}

void Tokenizer::Impl::parsePostProcessor(const json& node) {
    if (node.is_null()) return;
    const std::string type = typeOf(node);
    if (type == "ByteLevel") return; // only adjusts offsets
    if (type != "TemplateProcessing") throw TokenizerError(fmt::format("unsupported post-processor \"{}\" in tokenizer.json", type));
    const auto& specials = node.at("special_tokens");
    for (const auto& item : node.at("single")) {
        if (item.contains("Sequence")) {
            postSingle.push_back({true, {}});
        } else if (item.contains("SpecialToken")) {
            const std::string name = item["SpecialToken"].at("id").get<std::string>();
            if (!specials.contains(name)) throw TokenizerError(fmt::format("post-processor names unknown special token \"{}\"", name));
            postSingle.push_back({false, specials[name].at("ids").get<std::vector<int32_t>>()});
        } else {
            throw TokenizerError("unsupported post-processor template item in tokenizer.json");
        }
    }
}

void Tokenizer::Impl::parseModel(const json& model) {
    const std::string type = typeOf(model);
    if (type != "BPE") throw TokenizerError(fmt::format("unsupported tokenizer model \"{}\" in tokenizer.json", type));
    if (model.contains("dropout") && !model["dropout"].is_null())
        throw TokenizerError("unsupported BPE dropout in tokenizer.json");
    for (const char* key : {"continuing_subword_prefix", "end_of_word_suffix"}) {
        const auto it = model.find(key);
        if (it != model.end() && it->is_string() && !it->get<std::string>().empty())
            throw TokenizerError(fmt::format("unsupported BPE option {} in tokenizer.json", key));
    }
    fuseUnk = model.value("fuse_unk", false);
    byteFallback = model.value("byte_fallback", false);
    ignoreMerges = model.value("ignore_merges", false);
    const auto& vocabNode = model.at("vocab");
    vocab.reserve(vocabNode.size() + 1024);
    int32_t maxId = -1;
    for (const auto& [text, id] : vocabNode.items()) {
        const int32_t value = tokenId(id, text);
        vocab.emplace(text, value);
        maxId = std::max(maxId, value);
    }
    idToText.resize(static_cast<std::size_t>(maxId + 1));
    for (const auto& [text, id] : vocab) idToText[static_cast<std::size_t>(id)] = text;
    const auto& mergeList = model.at("merges");
    merges.reserve(mergeList.size());
    int32_t rank = 0;
    for (const auto& merge : mergeList) {
        std::string left, right;
        if (merge.is_array() && merge.size() == 2) {
            left = merge[0].get<std::string>();
            right = merge[1].get<std::string>();
        } else if (merge.is_string()) {
            const std::string text = merge.get<std::string>();
            const std::size_t space = text.find(' ');
            if (space == std::string::npos) throw TokenizerError(fmt::format("malformed merge \"{}\" in tokenizer.json", text));
            left = text.substr(0, space);
            right = text.substr(space + 1);
        } else {
            throw TokenizerError("malformed merge in tokenizer.json");
        }
        const int32_t a = lookup(left), b = lookup(right), m = lookup(left + right);
        if (a < 0 || b < 0 || m < 0) throw TokenizerError(fmt::format("merge \"{} {}\" uses a token missing from the vocabulary", left, right));
        merges.try_emplace((static_cast<uint64_t>(a) << 32) | static_cast<uint32_t>(b), rank, m);
        ++rank;
    }
    if (const auto it = model.find("unk_token"); it != model.end() && it->is_string()) {
        const int32_t id = lookup(it->get<std::string>());
        if (id < 0) throw TokenizerError("the BPE unknown token is missing from the vocabulary");
        unkId = id;
    }
    for (int b = 0; b < 256; ++b) byteTokens[static_cast<std::size_t>(b)] = lookup(fmt::format("<0x{:02X}>", b));
}

std::string Tokenizer::Impl::normalize(std::string text) const {
    for (const auto& step : normalizers) {
        if (step.kind == NormalizerStep::Kind::nfc) text = unicode::encodeUtf8(unicode::nfc(unicode::decodeUtf8(text)));
        else text = replaceAll(std::move(text), step.pattern, step.content);
    }
    return text;
}

std::vector<std::string> Tokenizer::Impl::preTokenize(std::string text) const {
    std::vector<std::string> pieces;
    pieces.push_back(std::move(text));
    for (const auto& step : preTokenizers) {
        std::vector<std::string> next;
        next.reserve(pieces.size());
        for (const auto& piece : pieces) {
            switch (step.kind) {
            case PreTokenizerStep::Kind::splitWords:
                splitByMatches(piece, wordMatches(piece, step.wordsWithMarks), step.behavior, next);
                break;
            case PreTokenizerStep::Kind::splitString:
                splitByMatches(piece, stringMatches(piece, step.pattern), step.behavior, next);
                break;
            case PreTokenizerStep::Kind::byteLevel: {
                std::string mapped;
                mapped.reserve(piece.size() * 2);
                for (char ch : piece) mapped += byteToUnicodeText(static_cast<unsigned char>(ch));
                next.push_back(std::move(mapped));
                break;
            }
            }
        }
        pieces = std::move(next);
    }
    std::erase_if(pieces, [](const std::string& p) { return p.empty(); });
    return pieces;
}

void Tokenizer::Impl::bpe(std::string_view piece, std::vector<int32_t>& out) const {
    if (piece.empty()) return;
    if (ignoreMerges) {
        if (const int32_t whole = lookup(piece); whole >= 0) {
            out.push_back(whole);
            return;
        }
    }
    struct Symbol {
        int32_t id;
        int32_t prev;
        int32_t next;
    };
    std::vector<Symbol> symbols;
    symbols.reserve(piece.size());
    bool lastWasUnk = false;
    for (std::size_t at = 0; at < piece.size();) {
        const std::size_t len = std::min(utf8Length(static_cast<unsigned char>(piece[at])), piece.size() - at);
        const std::string_view ch = piece.substr(at, len);
        at += len;
        if (const int32_t id = lookup(ch); id >= 0) {
            symbols.push_back({id, 0, 0});
            lastWasUnk = false;
            continue;
        }
        if (byteFallback && std::all_of(ch.begin(), ch.end(), [&](char b) { return byteTokens[static_cast<unsigned char>(b)] >= 0; })) {
            for (char b : ch) symbols.push_back({byteTokens[static_cast<unsigned char>(b)], 0, 0});
            lastWasUnk = false;
            continue;
        }
        if (!unkId) throw TokenizerError(fmt::format("no token for \"{}\" and the tokenizer has no unknown token", ch));
        if (!(fuseUnk && lastWasUnk)) symbols.push_back({*unkId, 0, 0});
        lastWasUnk = true;
    }
    const auto count = static_cast<int32_t>(symbols.size());
    for (int32_t i = 0; i < count; ++i) {
        symbols[static_cast<std::size_t>(i)].prev = i - 1;
        symbols[static_cast<std::size_t>(i)].next = i + 1 < count ? i + 1 : -1;
    }
    struct Candidate {
        int32_t rank;
        int32_t left;
        int32_t right;
        int32_t leftId;
        int32_t rightId;
        int32_t merged;
        bool operator>(const Candidate& o) const { return rank != o.rank ? rank > o.rank : left > o.left; }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    auto consider = [&](int32_t left) {
        if (left < 0) return;
        const int32_t right = symbols[static_cast<std::size_t>(left)].next;
        if (right < 0) return;
        const int32_t a = symbols[static_cast<std::size_t>(left)].id, b = symbols[static_cast<std::size_t>(right)].id;
        const auto it = merges.find((static_cast<uint64_t>(a) << 32) | static_cast<uint32_t>(b));
        if (it != merges.end()) queue.push({it->second.first, left, right, a, b, it->second.second});
    };
    for (int32_t i = 0; i + 1 < count; ++i) consider(i);
    while (!queue.empty()) {
        const Candidate c = queue.top();
        queue.pop();
        auto& left = symbols[static_cast<std::size_t>(c.left)];
        if (left.id != c.leftId || left.next != c.right || symbols[static_cast<std::size_t>(c.right)].id != c.rightId) continue;
        auto& right = symbols[static_cast<std::size_t>(c.right)];
        left.id = c.merged;
        left.next = right.next;
        if (right.next >= 0) symbols[static_cast<std::size_t>(right.next)].prev = c.left;
        right.id = -1; // gone
        right.next = -1;
        consider(left.prev);
        consider(c.left);
    }
    for (int32_t i = count > 0 ? 0 : -1; i >= 0; i = symbols[static_cast<std::size_t>(i)].next) out.push_back(symbols[static_cast<std::size_t>(i)].id);
}

Tokenizer::Tokenizer(std::unique_ptr<Impl> i) : impl(std::move(i)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

Tokenizer Tokenizer::load(const std::filesystem::path& folder) {
    const std::string tokenizerJson = readWholeFile(folder / "tokenizer.json");
    std::string configJson;
    std::error_code ec;
    if (std::filesystem::exists(folder / "tokenizer_config.json", ec)) configJson = readWholeFile(folder / "tokenizer_config.json");
    Tokenizer tokenizer = fromJson(tokenizerJson, configJson);
    if (std::filesystem::exists(folder / "chat_template.jinja", ec)) tokenizer.impl->chatTemplate = readWholeFile(folder / "chat_template.jinja");
    return tokenizer;
}

Tokenizer Tokenizer::fromJson(std::string_view tokenizerJson, std::string_view configJson) {
    auto impl = std::make_unique<Impl>();
    try {
        const json root = parseModelJson(tokenizerJson, "tokenizer.json");
        if (!root.is_object() || !root.contains("model")) throw TokenizerError("tokenizer.json has no model");
        impl->parseModel(root.at("model"));
        impl->parseNormalizer(root.value("normalizer", json()));
        impl->parsePreTokenizer(root.value("pre_tokenizer", json()));
        impl->parseDecoder(root.value("decoder", json()));
        impl->parsePostProcessor(root.value("post_processor", json()));
        std::vector<AddedToken> added;
        for (const auto& token : root.value("added_tokens", json::array())) {
            AddedToken t{token.at("content").get<std::string>(), 0, token.value("special", false)};
            t.id = tokenId(token.at("id"), t.content);
            for (const char* flag : {"lstrip", "rstrip", "single_word", "normalized"}) {
                if (token.value(flag, false))
                    throw TokenizerError(fmt::format("unsupported added-token option {} on \"{}\" in tokenizer.json", flag, t.content));
            }
            added.push_back(std::move(t));
        }
        int32_t size = static_cast<int32_t>(impl->idToText.size());
        for (const auto& t : added) size = std::max(size, t.id + 1);
        impl->idToText.resize(static_cast<std::size_t>(size));
        impl->addedId.assign(static_cast<std::size_t>(size), false);
        impl->specialId.assign(static_cast<std::size_t>(size), false);
        impl->controlId.assign(static_cast<std::size_t>(size), false);
        for (const auto& t : added) {
            const auto slot = static_cast<std::size_t>(t.id);
            const bool control = t.special || isTag(t.content);
            impl->idToText[slot] = t.content;
            impl->addedId[slot] = true;
            impl->specialId[slot] = t.special;
            impl->controlId[slot] = control;
            impl->vocab[t.content] = t.id;
            impl->addedTrie.add(t.content, t.id);
            if (!control) impl->plainAddedTrie.add(t.content, t.id);
            impl->hasAddedTokens = true;
        }
        if (!configJson.empty()) {
            const json config = parseModelJson(configJson, "tokenizer_config.json");
            impl->bos = namedToken(config, "bos_token");
            impl->eos = namedToken(config, "eos_token");
            impl->pad = namedToken(config, "pad_token");
            impl->unk = namedToken(config, "unk_token");
            impl->cleanUpSpaces = config.value("clean_up_tokenization_spaces", false);
            if (const auto it = config.find("chat_template"); it != config.end()) {
                if (it->is_string()) {
                    impl->chatTemplate = it->get<std::string>();
                } else if (it->is_array()) {
                    for (const auto& named : *it)
                        if (named.value("name", std::string()) == "default") impl->chatTemplate = named.at("template").get<std::string>();
                }
            }
        }
    } catch (const json::exception& e) {
        throw TokenizerError(fmt::format("tokenizer files are malformed: {}", e.what()));
    } catch (const ModelTextError& e) {
        throw TokenizerError(e.what());
    }
    return Tokenizer(std::move(impl));
}

std::vector<int32_t> Tokenizer::encode(std::string_view text, bool addSpecialTokens) const {
    return encode(text, addSpecialTokens, {});
}

std::vector<int32_t> Tokenizer::encodeText(std::string_view text, bool addSpecialTokens) const {
    const LiteralSpan whole{0, text.size()};
    return encode(text, addSpecialTokens, std::span<const LiteralSpan>(&whole, 1));
}

std::vector<Tokenizer::LiteralSpan> Tokenizer::specialTokenSpans(std::string_view text) const {
    const Impl& d = *impl;
    std::vector<LiteralSpan> spans;
    if (!d.hasAddedTokens) return spans;
    for (std::size_t at = 0; at < text.size();) {
        const auto [id, length] = d.addedTrie.longestAt(text, at);
        if (id < 0) {
            ++at;
            continue;
        }
        if (d.controlId[static_cast<std::size_t>(id)]) spans.push_back({at, length});
        at += length;
    }
    return spans;
}

std::vector<int32_t> Tokenizer::encode(std::string_view text, bool addSpecialTokens, std::span<const LiteralSpan> literal) const {
    const Impl& d = *impl;
    try {
        (void)unicode::decodeUtf8(text);
    } catch (const InvalidUtf8Error& e) {
        throw TokenizerError(e.what());
    }
    std::vector<int32_t> ids;
    auto encodeSpan = [&](std::string_view span) {
        if (span.empty()) return;
        for (const auto& piece : d.preTokenize(d.normalize(std::string(span)))) d.bpe(piece, ids);
    };
    // Whether [at, at + length) touches a literal span; the spans are in order and `next` is the
    // first that ends after positions already passed.
    std::size_t next = 0;
    auto touchesLiteral = [&](std::size_t at, std::size_t length) {
        while (next < literal.size() && literal[next].offset + literal[next].length <= at) ++next;
        return next < literal.size() && literal[next].length > 0 && literal[next].offset < at + length;
    };
    std::size_t spanStart = 0;
    if (d.hasAddedTokens) {
        for (std::size_t at = 0; at < text.size();) {
            auto [id, length] = d.addedTrie.longestAt(text, at);
            // A control token may come only from text outside the literal spans; there the
            // text is read as text, though the other added tokens (runs of white space) still apply.
            if (id >= 0 && d.controlId[static_cast<std::size_t>(id)] && touchesLiteral(at, length))
                std::tie(id, length) = d.plainAddedTrie.longestAt(text, at);
            if (id < 0) {
                ++at;
                continue;
            }
            encodeSpan(text.substr(spanStart, at - spanStart));
            ids.push_back(id);
            at += length;
            spanStart = at;
        }
    }
    encodeSpan(text.substr(spanStart));
    if (!addSpecialTokens || d.postSingle.empty()) return ids;
    std::vector<int32_t> out;
    out.reserve(ids.size() + 4);
    for (const auto& piece : d.postSingle) {
        if (piece.sequence) out.insert(out.end(), ids.begin(), ids.end());
        else out.insert(out.end(), piece.ids.begin(), piece.ids.end());
    }
    return out;
}

std::string Tokenizer::decode(std::span<const int32_t> ids, bool skipSpecialTokens) const {
    const Impl& d = *impl;
    std::vector<std::string> tokens;
    std::vector<bool> added; // added tokens keep their text through the byte-level step
    tokens.reserve(ids.size());
    for (const int32_t id : ids) {
        if (id < 0 || static_cast<std::size_t>(id) >= d.idToText.size()) throw TokenizerError(fmt::format("token id {} is outside the vocabulary", id));
        const auto slot = static_cast<std::size_t>(id);
        if (skipSpecialTokens && d.specialId[slot]) continue;
        tokens.push_back(d.idToText[slot]);
        added.push_back(d.addedId[slot]);
    }
    for (const auto& step : d.decoders) {
        switch (step.kind) {
        case DecoderStep::Kind::replace:
            for (auto& t : tokens) t = replaceAll(std::move(t), step.pattern, step.content);
            break;
        case DecoderStep::Kind::byteLevel: {
            std::vector<std::string> next;
            std::vector<bool> nextAdded;
            std::string bytes;
            auto flushBytes = [&] {
                if (bytes.empty()) return;
                next.push_back(unicode::repairUtf8(bytes));
                nextAdded.push_back(false);
                bytes.clear();
            };
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                if (added[i]) {
                    flushBytes();
                    next.push_back(std::move(tokens[i]));
                    nextAdded.push_back(true);
                    continue;
                }
                for (char32_t c : unicode::decodeUtf8(tokens[i])) {
                    const int b = unicodeToByte(c);
                    if (b >= 0) bytes.push_back(static_cast<char>(b));
                    else unicode::appendUtf8(bytes, c);
                }
            }
            flushBytes();
            tokens = std::move(next);
            added = std::move(nextAdded);
            break;
        }
        case DecoderStep::Kind::byteFallback: {
            std::vector<std::string> next;
            std::vector<bool> nextAdded;
            std::string bytes;
            std::size_t byteCount = 0;
            auto flushBytes = [&] {
                if (byteCount == 0) return;
                if (unicode::repairUtf8(bytes) == bytes) {
                    next.push_back(bytes);
                    nextAdded.push_back(false);
                } else {
                    for (std::size_t i = 0; i < byteCount; ++i) {
                        next.emplace_back("\xEF\xBF\xBD");
                        nextAdded.push_back(false);
                    }
                }
                bytes.clear();
                byteCount = 0;
            };
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                const std::string& t = tokens[i];
                unsigned value = 0;
                if (t.size() == 6 && t.starts_with("<0x") && t.back() == '>' && std::sscanf(t.c_str() + 3, "%2X", &value) == 1) {
                    bytes.push_back(static_cast<char>(value));
                    ++byteCount;
                } else {
                    flushBytes();
                    next.push_back(std::move(tokens[i]));
                    nextAdded.push_back(added[i]);
                }
            }
            flushBytes();
            tokens = std::move(next);
            added = std::move(nextAdded);
            break;
        }
        case DecoderStep::Kind::fuse: {
            std::string joined;
            for (const auto& t : tokens) joined += t;
            tokens = {std::move(joined)};
            added = {false};
            break;
        }
        }
    }
    std::string out;
    for (const auto& t : tokens) out += t;
    if (d.cleanUpSpaces) {
        for (const auto& [from, to] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
                 {" .", "."}, {" ?", "?"}, {" !", "!"}, {" ,", ","}, {" ' ", "'"}, {" n't", "n't"}, {" 'm", "'m"},
                 {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"}})
            out = replaceAll(std::move(out), from, to);
    }
    return out;
}

std::optional<int32_t> Tokenizer::tokenToId(std::string_view token) const {
    const int32_t id = impl->lookup(token);
    if (id < 0) return std::nullopt;
    return id;
}

std::optional<std::string> Tokenizer::idToToken(int32_t id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= impl->idToText.size()) return std::nullopt;
    return impl->idToText[static_cast<std::size_t>(id)];
}

bool Tokenizer::isSpecial(int32_t id) const {
    return id >= 0 && static_cast<std::size_t>(id) < impl->specialId.size() && impl->specialId[static_cast<std::size_t>(id)];
}

int32_t Tokenizer::vocabularySize() const { return static_cast<int32_t>(impl->idToText.size()); }
const std::optional<std::string>& Tokenizer::bosToken() const { return impl->bos; }
const std::optional<std::string>& Tokenizer::eosToken() const { return impl->eos; }
const std::optional<std::string>& Tokenizer::padToken() const { return impl->pad; }
const std::optional<std::string>& Tokenizer::unkToken() const { return impl->unk; }
const std::optional<std::string>& Tokenizer::chatTemplate() const { return impl->chatTemplate; }

} // namespace vellumo::inference
