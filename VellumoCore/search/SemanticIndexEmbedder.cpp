/*
 * Runs each manifest write and each engine release as a task on one executor, where a flag set
 * just before the engine is prepared tells release whether there is anything to unload.
 */
#include "search/SemanticIndexEmbedder.h"

#include "foundation/SharedQueues.h"
#include "search/SemanticIndexWriter.h"

namespace vellumo {

SemanticIndexEmbedder::SemanticIndexEmbedder(std::shared_ptr<EmbeddingEngine> engine, const Clock& clock)
    : engine_(std::move(engine))
    , clock_(clock)
    , executor_(SharedQueues::semanticIndexEmbedder)
{
}

std::future<void> SemanticIndexEmbedder::index(const std::filesystem::path& folder)
{
    // The folder is copied into the task, which may run after the caller's path is gone.
    return executor_.submit([this, folder] {
        // Set before preparing, so that a release after a failed preparation still unloads.
        SemanticIndexWriter::write(folder, *engine_, [this] { preparedSinceRelease_ = true; }, clock_);
    });
}

std::future<void> SemanticIndexEmbedder::release()
{
    return executor_.submit([this] {
        if (!preparedSinceRelease_)
            return;
        engine_->unload();
        preparedSinceRelease_ = false;
    });
}

bool SemanticIndexEmbedder::preparedSinceRelease()
{
    return executor_.sync([this] { return preparedSinceRelease_; });
}

} // namespace vellumo
