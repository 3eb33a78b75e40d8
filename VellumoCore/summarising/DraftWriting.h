#pragma once

#include "language/LanguageEngine.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace vellumo {

// What the summariser needs of the share-draft writer: it hands over the engine it
// summarised with, so the drafts follow without the resident model being unloaded in
// between.
class DraftWriting {
public:
    enum class Kind { minutes, email };

    // The engine and the way to give it back. Once handed over, only the writer releases it.
    struct Lease {
        std::shared_ptr<LanguageEngine> engine;
        std::function<void()> release;
    };

    virtual ~DraftWriting() = default;
    // Registers and starts one draft per kind on the lease's engine; returns at once.
    virtual void startDrafts(const std::filesystem::path& folder, const std::vector<Kind>& kinds, Lease lease) = 0;
    // Marks every draft of the folder cancelled and stops it. Never fails.
    virtual void cancelDrafts(const std::filesystem::path& folder) = 0;
};

} // namespace vellumo
