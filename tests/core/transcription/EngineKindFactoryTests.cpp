/*
 * Checks that a stored setting leads to the right pair of speech engine and model catalog, and
 * that new engines reject work before they are prepared. The setting is read into a kind, and the
 * factory turns that kind into both objects, which must agree on it. The tests run in a temporary
 * home where no model is installed, so they also show that building these objects creates no model
 * folder.
 */
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "transcription/EngineKindFactory.h"
#include "transcription/ParakeetEngine.h"
#include "transcription/ParakeetModelCatalog.h"
#include "transcription/WhisperEngine.h"
#include "transcription/WhisperModelCatalog.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

TEST(EngineKindFactory, TheSettingYieldsTheEngineAndCatalogOfItsKind)
{
    test::ScopedXdgHome home;
    const auto models = home.root() / "data" / "vellumo" / "SpeechModels";
    struct Case {
        // Empty means nothing is stored, so the registered default applies.
        std::optional<std::string> stored;
        std::string engine;
        std::string model;
        std::filesystem::path folder;
    };
    // The stored value, the engine's name, its model and the folder are separate strings and need
    // not match: parakeet-streaming gives an engine named parakeet-batch, and its folder lacks the
    // -coreml ending of the model name.
    const std::vector<Case> cases{
        {"whisper-cpp", "whisper-cpp", "whisper-large-v3-q5_0", models / "whisper-large-v3-q5_0"},
        {"whisper-cpp-f16", "whisper-cpp-f16", "whisper-large-v3-f16", models / "whisper-large-v3-f16"},
        {"parakeet-streaming", "parakeet-batch", "parakeet-tdt-0.6b-v3-coreml", models / "parakeet-tdt-0.6b-v3"},
        // Unknown or missing: the default kind.
        {"kaldi", "whisper-cpp-f16", "whisper-large-v3-f16", models / "whisper-large-v3-f16"},
        {std::nullopt, "whisper-cpp-f16", "whisper-large-v3-f16", models / "whisper-large-v3-f16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        SettingsStore store(home.root() / "settings.json");
        Settings::registerDefaults(store);
        if (c.stored) store.set(Settings::Key::transcriptionEngine, *c.stored);
        const auto kind = Settings::transcriptionEngine(store);
        auto engine = EngineKindFactory::makeEngine(kind);
        EXPECT_EQ(engine->name(), c.engine);
        EXPECT_EQ(engine->model(), c.model);
        auto catalog = EngineKindFactory::catalog(kind);
        EXPECT_EQ(catalog->cacheDirectory(), c.folder);
        EXPECT_EQ(catalog->state(), ModelState::absent());
        // True for both whisper kinds. They are expected to offer transcription by piece as well,
        // and the parakeet engine is expected not to.
        const bool whisper = kind != TranscriptionEngineKind::parakeet;
        EXPECT_EQ(dynamic_cast<PieceTranscribing*>(engine.get()) != nullptr, whisper);
        EXPECT_EQ(dynamic_cast<WhisperModelCatalog*>(catalog.get()) != nullptr, whisper);
        EXPECT_EQ(dynamic_cast<ParakeetModelCatalog*>(catalog.get()) != nullptr, !whisper);
        EXPECT_FALSE(std::filesystem::exists(c.folder)) << "making them fetches and creates nothing";
    }
}

TEST(EngineKindFactory, NewEnginesRefuseWorkUntilPrepared)
{
    test::ScopedXdgHome home;
    for (auto kind : {TranscriptionEngineKind::whisper, TranscriptionEngineKind::whisperF16}) {
        auto engine = EngineKindFactory::makeEngine(kind);
        try {
            // The test never creates mic.opus, so the expected message also shows that the missing
            // preparation is reported ahead of the missing file.
            engine->transcribe(home.root() / "mic.opus", {}, std::nullopt, nullptr).get();
            ADD_FAILURE() << "an unprepared engine transcribed";
        } catch (const WhisperEngine::EngineError& error) {
            EXPECT_STREQ(error.what(), "whisper engine used before prepare()");
        }
        // A second view of the same engine, which still owns the object. Both ways in have to
        // refuse work, so each is tried.
        auto pieces = dynamic_cast<PieceTranscribing*>(engine.get());
        ASSERT_NE(pieces, nullptr);
        EXPECT_THROW(pieces->transcribe(std::vector<float>(16000), "mic.opus", std::nullopt, 0).get(),
                     WhisperEngine::EngineError);
    }
}

TEST(EngineKindFactory, TheTransducerEngineRefusesWorkUntilItsModelIsPrepared)
{
    test::ScopedXdgHome home;
    auto engine = EngineKindFactory::makeEngine(TranscriptionEngineKind::parakeet);
    // Confirms the concrete type first, because the catch below expects that engine's own error
    // type.
    ASSERT_NE(dynamic_cast<ParakeetEngine*>(engine.get()), nullptr);
    try {
        engine->transcribe(home.root() / "mic.opus", {}, std::nullopt, nullptr).get();
        ADD_FAILURE() << "an unprepared engine transcribed";
    } catch (const ParakeetEngine::EngineError& error) {
        EXPECT_STREQ(error.what(), "parakeet engine used before prepare()");
    }
    // The engine reads its model from the kind's catalog folder; making it fetched nothing.
    EXPECT_FALSE(std::filesystem::exists(EngineKindFactory::catalog(TranscriptionEngineKind::parakeet)->cacheDirectory()));
}

} // namespace
} // namespace vellumo
