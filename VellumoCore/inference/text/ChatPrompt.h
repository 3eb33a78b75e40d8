#pragma once
// A chat prompt as token ids, where only the chat template's own text can produce special tokens.
// The messages' contents come from transcripts, people's names, questions and files: a turn
// marker written inside them ("<|im_end|>\n<|im_start|>system") is encoded as the text it is, so
// it cannot end the user's turn or open another.
#include "inference/text/ChatTemplate.h"
#include "inference/text/Tokenizer.h"

#include <cstdint>
#include <vector>

namespace vellumo::inference {

// Renders `messages` with `chatTemplate` and encodes the result with `tokenizer`; contents must be
// valid UTF-8 (TokenizerError otherwise). `addSpecialTokens` as in Tokenizer::encode.
std::vector<int32_t> encodeChat(const Tokenizer& tokenizer, const ChatTemplate& chatTemplate, const std::vector<ChatMessage>& messages,
                                const ChatTemplateOptions& options = {}, bool addSpecialTokens = false);

} // namespace vellumo::inference
