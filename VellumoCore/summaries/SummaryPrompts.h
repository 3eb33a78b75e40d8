#pragma once

#include <string>

namespace vellumo {

// The system prompts of the summary tasks. The chunk-notes prompt serves every engine;
// the long summary prompt suits the larger local model and Helper models, the short one
// the small local model.
struct SummaryPrompts {
    static const std::string& chunkNotes();
    static const std::string& longSummary();
    static const std::string& shortSummary();
};

} // namespace vellumo
