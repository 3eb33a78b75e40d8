/*
 * Checks which models each settings pane lists and how one model's download row looks. The first
 * test writes settings into a temporary store, then compares the lists for the transcription pane,
 * the summary pane and all chosen models. The second builds download facts by hand and compares
 * the resulting file state, error, pace text and pause flags. Both are table driven, and a trace
 * with the case name tells which row failed.
 */
#include "settings/ModelDownloadRows.h"

#include "TestSupport.h"
#include "downloads/DownloadPace.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

const ModelKey whisperF16 = ModelKey::speech(TranscriptionEngineKind::whisperF16);
const ModelKey parakeet = ModelKey::speech(TranscriptionEngineKind::parakeet);
const ModelKey qwen = ModelKey::language(LanguageModelKind::qwen3_5_4b);
const ModelKey gemma = ModelKey::language(LanguageModelKind::gemma4_12b);

TEST(ModelDownloadRows, EachPaneListsTheModelsItsChoicesNeed)
{
    // Holds the settings a row changes and the three lists they should give. The lists are
    // compared as vectors, so the order of the models counts as well as their presence.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, SettingsValue>> values;
        std::vector<ModelKey> transcription;
        std::vector<ModelKey> summary;
        std::vector<ModelKey> chosen;
    };
    // Eight GiB. The ull suffix makes the shift 64 bits wide; a 32-bit int could not hold the
    // result.
    const std::uint64_t memory = 8ull << 30; // Qwen is the model this memory allows
    // In these rows the chosen list is the transcription models, then the summary models, then
    // qwen if it is still needed and not yet listed. On a fresh install qwen is therefore chosen
    // although the summary pane leaves it out. It drops out when both summaries and Ask use a
    // Helper tool.
    for (const auto& c : std::vector<Case>{
             {"fresh install", {}, {whisperF16}, {ModelKey::embedding()}, {whisperF16, ModelKey::embedding(), qwen}},
             {"transcription off needs no speech models",
              {{Settings::Key::transcriptionEnabled, false}, {Settings::Key::diarizeSpeakers, true}, {Settings::Key::liveTranscriptOn, true}},
              {},
              {ModelKey::embedding()},
              {ModelKey::embedding(), qwen}},
             {"speakers and the live draft",
              {{Settings::Key::diarizeSpeakers, true}, {Settings::Key::liveTranscriptOn, true}},
              {whisperF16, ModelKey::diarizer(), ModelKey::liveDraft()},
              {ModelKey::embedding()},
              {whisperF16, ModelKey::diarizer(), ModelKey::liveDraft(), ModelKey::embedding(), qwen}},
             {"a live transcript without its draft",
              {{Settings::Key::liveTranscriptOn, true}, {Settings::Key::liveDraftEnabled, false}},
              {whisperF16},
              {ModelKey::embedding()},
              {whisperF16, ModelKey::embedding(), qwen}},
             {"the streaming engine draws no live draft",
              {{Settings::Key::transcriptionEngine, std::string("parakeet-streaming")}, {Settings::Key::liveTranscriptOn, true}},
              {parakeet},
              {ModelKey::embedding()},
              {parakeet, ModelKey::embedding(), qwen}},
             {"automatic summaries on this computer, no index",
              {{Settings::Key::automaticSummary, true}, {Settings::Key::semanticIndexEnabled, false}},
              {whisperF16},
              {qwen},
              {whisperF16, qwen}},
             {"summaries and Ask through a Helper tool need no local model",
              {{Settings::Key::automaticSummary, true},
               {Settings::Key::summaryHelperModel, std::string("claude/default")},
               {Settings::Key::askHelperModel, std::string("codex/default")}},
              {whisperF16},
              {ModelKey::embedding()},
              {whisperF16, ModelKey::embedding()}},
             {"a model too large for this memory falls back, and the shared model shows once",
              {{Settings::Key::automaticSummary, true}, {Settings::Key::askLanguageModel, std::string("gemma4-12b-it-4bit-mlx")}},
              {whisperF16},
              {qwen, ModelKey::embedding()},
              {whisperF16, qwen, ModelKey::embedding()}},
         }) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // Each case gets its own directory and store, so settings from one row cannot reach the
        // next.
        SettingsStore store(dir / "settings.json");
        // The defaults supply whatever a row leaves unset; the fresh install row sets nothing and
        // relies on them entirely.
        Settings::registerDefaults(store);
        for (const auto& [key, value] : c.values) store.set(key, value);
        EXPECT_EQ(paneModels(ModelsPane::transcription, store, memory), c.transcription);
        EXPECT_EQ(paneModels(ModelsPane::summary, store, memory), c.summary);
        EXPECT_EQ(chosenModels(store, memory), c.chosen);
    }
}

TEST(ModelDownloadRows, ARowShowsTheDownloadAsTheHubAndTheDiskKnowIt)
{
    struct Case {
        const char* name;
        ModelDownloadFacts facts;
        ui::ModelFileState file;
        std::string error;
        std::string note; // the pace or the paused line
        bool canPause;
        bool isPaused;
    };
    // Starts from a speech model that is absent from disk, lets the row change that, and returns
    // the facts by value. The row's lambda has to take its argument by reference, or its edits
    // would be lost with the copy.
    auto facts = [](auto change) {
        ModelDownloadFacts f;
        f.key = whisperF16;
        f.onDisk = ModelState::absent();
        change(f);
        return f;
    };
    for (const auto& c : std::vector<Case>{
             {"measuring", facts([](auto& f) { f.onDisk.reset(); }), ui::ModelFileState::checking(), "", "", false, false},
             {"absent", facts([](auto&) {}), ui::ModelFileState::notDownloaded("3.1 GB", std::nullopt), "", "", false, false},
             {"running, no rate yet", facts([](auto& f) { f.listed = true; f.fraction = 0.25; }),
              ui::ModelFileState::downloading(0.25, "3.1 GB"), "", "", true, false},
             {"running with its pace", facts([](auto& f) {
                  f.listed = true;
                  f.fraction = 0.5;
                  // Shown as 12 MB/s, in decimal units and without the fraction.
                  f.bytesPerSecond = 12'400'000;
                  // Time left rounds up to whole minutes: 125 s is a little over two, so the row
                  // says three.
                  f.secondsLeft = 125;
              }),
              ui::ModelFileState::downloading(0.5, "3.1 GB"), "", "12 MB/s · About 3 minutes left", true, false},
             {"paused keeps its share and tells what arrived", facts([](auto& f) {
                  f.listed = true;
                  f.paused = true;
                  // The amount that arrived comes from the share: 0.4 of about 3.1 GB is about 1.2
                  // GB.
                  f.fraction = 0.4;
                  // A rate is still present here, yet the paused text leaves it out.
                  f.bytesPerSecond = 12'400'000;
              }),
              ui::ModelFileState::downloading(0.4, "3.1 GB"), "", "Paused · 1.2 GB downloaded", false, true},
             {"failed with nothing kept offers the download again", facts([](auto& f) { f.failure = "HTTP status 404"; }),
              ui::ModelFileState::notDownloaded("3.1 GB", std::nullopt), "The download stopped: HTTP status 404", "", false, false},
             {"failed half-way offers to finish", facts([](auto& f) {
                  // An empty failure text still counts as a failure, unlike an unset one. With no
                  // reason to quote, the row uses a general sentence.
                  f.failure = "";
                  // The partial file decides the file state, so the row shows 900 MB and the
                  // file's name, while the failure fills the error text separately.
                  f.onDisk = ModelState::incomplete(900'000'000, "ggml-large-v3.bin");
              }),
              ui::ModelFileState::incomplete("900 MB", "ggml-large-v3.bin"), "The download stopped before it finished.", "", false,
              false},
             {"ready forgets an older failure", facts([](auto& f) {
                  // A complete model on disk outranks the failure, so the error stays empty.
                  f.failure = "timed out";
                  f.onDisk = ModelState::ready(3'094'000'000);
              }),
              ui::ModelFileState::ready("3.1 GB"), "", "", false, false},
         }) {
        SCOPED_TRACE(c.name);
        const auto look = modelDownloadRowLook(c.facts, "en-US");
        // Every case uses the same model key, so the id and icon are the same whatever the state
        // of the download.
        EXPECT_EQ(look.id, "speech.whisper-cpp-f16");
        EXPECT_EQ(look.icon, "audioLines");
        EXPECT_FALSE(look.title.empty());
        EXPECT_EQ(look.file, c.file);
        EXPECT_EQ(look.error, c.error);
        // A paused row keeps its note in pausedText and the others in paceText, so one expected
        // string covers both fields.
        EXPECT_EQ(look.isPaused ? look.pausedText : look.paceText, c.note);
        // Pausing is offered while a download is listed and not yet paused. Once paused, canPause
        // turns false and isPaused true.
        EXPECT_EQ(look.canPause, c.canPause);
        EXPECT_EQ(look.isPaused, c.isPaused);
    }
    // The speed is what the download counted, whatever the model's estimated size; without a
    // count the time left stands alone.
    ModelDownloadFacts small;
    small.key = ModelKey::diarizer();
    // No fraction is set, which shows that the pace text does not need one.
    small.listed = true;
    small.bytesPerSecond = 218'000;
    // A minute and a half rounds up to two.
    small.secondsLeft = 90;
    EXPECT_EQ(modelDownloadRowLook(small, "en-US").paceText, "218 kB/s · About 2 minutes left");
    small.bytesPerSecond.reset();
    // Compared with the shared formatter and not a literal, so this checks that the row passes on
    // a missing rate, whatever the wording.
    EXPECT_EQ(modelDownloadRowLook(small, "en-US").paceText, downloadPaceText(std::nullopt, 90, "en-US"));
}

} // namespace
} // namespace vellumo
