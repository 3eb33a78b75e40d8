#pragma once

#include "models/ModelKey.h"
#include "models/ModelState.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <unordered_set>

namespace vellumo {

class SpeechModelCatalog;

// The state and the download of every model, by key. Both run on the calling thread and
// block; the download hub calls them off its main thread.
struct ModelCatalogs {
    // What is on disk for the key; never fails.
    std::function<ModelState(const ModelKey&)> state;
    // Fetches and verifies the key's files; throws the catalog's error. A triggered stop
    // token ends the download as soon as the catalog notices.
    std::function<void(const ModelKey&, const ModelProgressHandler&, std::stop_token)> download;

    // The catalog of every key that is not a local language or embedding model: the speech
    // engine kinds, the live-draft whisper model and the diarizer. Made afresh for every call.
    using SpeechCatalogFactory = std::function<std::unique_ptr<SpeechModelCatalog>(const ModelKey&)>;

    // The speech engine kinds' catalogs and the live-draft whisper model's, in their default
    // folders; none for the diarizer, whose catalog the speaker area does not have yet.
    static SpeechCatalogFactory standardSpeechCatalogs();

    // The catalog set the application uses: language and embedding models in their default
    // hub caches, the rest from the speech catalogs.
    static ModelCatalogs live(SpeechCatalogFactory speechCatalogs = standardSpeechCatalogs());

    // Keeps no files: a key is ready (1 byte) once its download succeeded. With a failure,
    // every download fails after its first report; `pause` runs between the two reports.
    struct StubState {
        std::mutex lock;
        std::unordered_set<ModelKey> ready;
    };
    static ModelCatalogs stub(std::exception_ptr failure = nullptr,
                              std::function<void(std::stop_token)> pause = {},
                              std::shared_ptr<StubState> state = std::make_shared<StubState>());
};

} // namespace vellumo
