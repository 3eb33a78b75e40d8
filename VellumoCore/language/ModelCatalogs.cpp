#include "language/ModelCatalogs.h"

#include "models/ModelDownloadCopy.h"

namespace vellumo {

ModelCatalogs ModelCatalogs::stub(std::exception_ptr failure, std::function<void(std::stop_token)> pause,
                                  std::shared_ptr<StubState> state)
{
    ModelCatalogs catalogs;
    catalogs.state = [state](const ModelKey& key) {
        std::lock_guard lock(state->lock);
        return state->ready.contains(key) ? ModelState::ready(1) : ModelState::absent();
    };
    catalogs.download = [state, failure, pause](const ModelKey& key, const ModelProgressHandler& progress,
                                                std::stop_token stop) {
        if (progress) progress(ModelDownloadProgress{0, ModelDownloadCopy::preparing()});
        if (pause) pause(stop);
        if (failure) std::rethrow_exception(failure);
        if (progress) progress(ModelDownloadProgress{1, ModelDownloadCopy::ready()});
        std::lock_guard lock(state->lock);
        state->ready.insert(key);
    };
    return catalogs;
}

} // namespace vellumo
