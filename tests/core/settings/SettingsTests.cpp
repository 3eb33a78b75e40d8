/*
 * Pins down how typed settings are read from and written to a store: registered defaults,
 * fallbacks, limits, model choice by memory size, and notifications. Values go in through a
 * setter, or straight into the store when a malformed one is needed, and come back through the
 * matching reader. Memory size is passed to the model readers as an argument, so results do not
 * depend on the machine. The fixture can swap in a new store on the same file to show what was
 * really saved.
 */
#include "LogCapture.h"
#include "TestSupport.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vellumo;
using vellumo::test::TempDir;

namespace {

// The ull suffix makes products such as 64 * GiB 64-bit, since they do not fit in 32 bits.
constexpr std::uint64_t GiB = 1ull << 30;

// The folder is declared before the store because the store's initialiser needs its path. Members
// are destroyed in reverse order, so the store goes before its folder does.
struct Fixture {
    TempDir dir;
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(dir / "settings.json");
    Fixture() { Settings::registerDefaults(*store); }
    // A new store on the same file, as at the next launch.
    void reload()
    {
        // The new store loads the file before the assignment destroys the old one, so it sees just
        // what had been saved by then. References to the old store are invalid afterwards.
        // Defaults are not in the file and have to be registered again.
        store = std::make_unique<SettingsStore>(dir / "settings.json");
        Settings::registerDefaults(*store);
    }
};

} // namespace

TEST(Settings, EveryKeyReadsItsRegisteredDefault)
{
    Fixture f;
    const SettingsStore& s = *f.store;
    EXPECT_FALSE(Settings::automaticMeetingDetection(s));
    EXPECT_TRUE(Settings::transcriptionEnabled(s));
    EXPECT_EQ(Settings::transcriptionEngine(s), TranscriptionEngineKind::whisperF16);
    EXPECT_EQ(Settings::unknownTranscriptionEngine(s), std::nullopt);
    EXPECT_TRUE(Settings::liveDraftEnabled(s));
    EXPECT_FALSE(Settings::liveTranscriptOn(s));
    EXPECT_FALSE(Settings::llmCorrectionEnabled(s));
    EXPECT_FALSE(Settings::llmCorrectionRequiresPower(s));
    EXPECT_FALSE(Settings::automaticSummary(s));
    EXPECT_TRUE(Settings::shareDraftsAfterSummary(s));
    EXPECT_TRUE(Settings::semanticIndexEnabled(s));
    EXPECT_EQ(Settings::languageModel(s, 32 * GiB), LanguageModelKind::gemma4_12b);
    EXPECT_FALSE(Settings::diarizeSpeakers(s));
    EXPECT_FALSE(Settings::mcpServerEnabled(s));
    // The fallback passed in is false, so true can only come from the registered value.
    EXPECT_EQ(Settings::boolean(Settings::Key::analyticsEnabled, s, false), true);
    // Keys without a registered default read their fallbacks.
    EXPECT_FALSE(Settings::helperDisconnected(s));
    EXPECT_EQ(Settings::microphoneDeviceUID(s), std::nullopt);
    // With no summary or ask choice stored, both end at the general model choice, and with no
    // helper text stored the source is that local model.
    EXPECT_EQ(Settings::summaryLanguageModel(s, 32 * GiB), LanguageModelKind::gemma4_12b);
    EXPECT_EQ(Settings::askLanguageModel(s, 32 * GiB), LanguageModelKind::gemma4_12b);
    EXPECT_EQ(Settings::summaryLanguageSource(s, 32 * GiB), LanguageSource::local(LanguageModelKind::gemma4_12b));
    EXPECT_EQ(Settings::askLanguageSource(s, 32 * GiB), LanguageSource::local(LanguageModelKind::gemma4_12b));
    EXPECT_EQ(s.integer(Settings::Key::helperPort), std::nullopt);
    EXPECT_FLOAT_EQ(Settings::debugSpeakerMatchThreshold(s), 0.88f);
    EXPECT_FLOAT_EQ(Settings::debugSpeakerMatchMargin(s), 0.05f);

    // Exactly fourteen registered values, none of them written to disk.
    const char* registered[] = {"automaticMeetingDetection", "transcriptionEnabled", "transcriptionEngine",
                                "liveDraftEnabled", "liveTranscriptOn", "llmCorrectionEnabled",
                                "llmCorrectionRequiresPower", "automaticSummary", "shareDraftsAfterSummary",
                                "semanticIndexEnabled", "languageModel", "diarizeSpeakers", "mcpServerEnabled",
                                "analyticsEnabled"};
    // This asks whether a registered value exists, not whether it is true, so a registered false
    // passes as well.
    for (const char* key : registered) EXPECT_TRUE(s.registeredValue(key)) << key;
    for (const char* key : {"helperPort", "helperDisconnected", "summaryLanguageModel", "microphoneDeviceUID",
                            "debugSpeakerMatchThreshold", "debugSpeakerMatchMargin"})
        EXPECT_FALSE(s.registeredValue(key)) << key;
    // Registering and reading leave the disk alone. A file appears once a value is set.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "settings.json"));
}

TEST(Settings, UserValuesPersistAcrossAReload)
{
    Fixture f;
    // The switches are set to the opposite of what they read by default, so a value lost in saving
    // would show after the reload.
    Settings::setAutomaticMeetingDetection(true, *f.store);
    Settings::setTranscriptionEnabled(false, *f.store);
    Settings::setTranscriptionEngine(TranscriptionEngineKind::parakeet, *f.store);
    Settings::setLiveDraftEnabled(false, *f.store);
    Settings::setLiveTranscriptOn(true, *f.store);
    Settings::setLlmCorrectionEnabled(true, *f.store);
    Settings::setLlmCorrectionRequiresPower(true, *f.store);
    Settings::setAutomaticSummary(true, *f.store);
    Settings::setShareDraftsAfterSummary(false, *f.store);
    Settings::setSemanticIndexEnabled(false, *f.store);
    Settings::setHelperDisconnected(true, *f.store);
    Settings::setDiarizeSpeakers(true, *f.store);
    Settings::setMcpServerEnabled(true, *f.store);
    Settings::setLanguageModel(LanguageModelKind::qwen3_5_4b, *f.store);
    // The three model choices alternate on purpose. If the summary choice were lost, it would read
    // as the smaller model from the general choice, and a lost ask choice would read as the larger
    // one from the summary choice.
    Settings::setSummaryLanguageModel(LanguageModelKind::gemma4_12b, *f.store);
    Settings::setAskLanguageModel(LanguageModelKind::qwen3_5_4b, *f.store);
    // The second part contains a slash itself, so the stored text has two and must be split at the
    // first one to give the same pair back.
    Settings::setSummaryHelperModel(HelperModel{"claude", "sonnet/4"}, *f.store);
    Settings::setMicrophoneDeviceUID(std::string("usb-mic-1"), *f.store);
    Settings::setDebugParakeetDecodePath(ParakeetDecodePath::batch, *f.store);
    Settings::setDebugLanguageDetectionEnabled(true, *f.store);
    f.store->set(Settings::Key::debugSpeakerMatchThreshold, 0.93);
    f.store->set(Settings::Key::helperPort, 41234LL);

    f.reload();
    // Bound after the reload, because the reload replaces the store object.
    const SettingsStore& s = *f.store;
    EXPECT_TRUE(Settings::automaticMeetingDetection(s));
    EXPECT_FALSE(Settings::transcriptionEnabled(s));
    EXPECT_EQ(Settings::transcriptionEngine(s), TranscriptionEngineKind::parakeet);
    EXPECT_FALSE(Settings::liveDraftEnabled(s));
    EXPECT_TRUE(Settings::liveTranscriptOn(s));
    EXPECT_TRUE(Settings::llmCorrectionEnabled(s));
    EXPECT_TRUE(Settings::llmCorrectionRequiresPower(s));
    EXPECT_TRUE(Settings::automaticSummary(s));
    EXPECT_FALSE(Settings::shareDraftsAfterSummary(s));
    EXPECT_FALSE(Settings::semanticIndexEnabled(s));
    EXPECT_TRUE(Settings::helperDisconnected(s));
    EXPECT_TRUE(Settings::diarizeSpeakers(s));
    EXPECT_TRUE(Settings::mcpServerEnabled(s));
    EXPECT_EQ(Settings::languageModel(s, 32 * GiB), LanguageModelKind::qwen3_5_4b);
    EXPECT_EQ(Settings::summaryLanguageModel(s, 32 * GiB), LanguageModelKind::gemma4_12b);
    EXPECT_EQ(Settings::askLanguageModel(s, 32 * GiB), LanguageModelKind::qwen3_5_4b);
    // A stored helper model takes precedence over the local summary model, which is still stored
    // and read two lines above.
    EXPECT_EQ(Settings::summaryLanguageSource(s, 32 * GiB), LanguageSource::helper({"claude", "sonnet/4"}));
    EXPECT_EQ(Settings::microphoneDeviceUID(s), "usb-mic-1");
    EXPECT_EQ(s.string(Settings::Key::debugParakeetDecodePath), "batch");
    EXPECT_EQ(s.boolean(Settings::Key::debugLanguageDetectionEnabled), true);
    EXPECT_FLOAT_EQ(Settings::debugSpeakerMatchThreshold(s), 0.93f);
    EXPECT_EQ(s.integer(Settings::Key::helperPort), 41234);

    // Removing a key shows the registered default again, also after a reload.
    f.store->remove(Settings::Key::transcriptionEnabled);
    // Passing no model removes the key instead of storing an empty text, so after the reload there
    // is no user value.
    Settings::setSummaryHelperModel(std::nullopt, *f.store);
    f.reload();
    EXPECT_TRUE(Settings::transcriptionEnabled(*f.store));
    EXPECT_EQ(f.store->userValue(Settings::Key::summaryHelperModel), std::nullopt);
}

TEST(Settings, ModelChoiceFollowsTheMemoryTable)
{
    // The larger model needs 15 GiB and the smaller 7 GiB, both inclusive, which is why rows sit
    // at a limit and one byte below it. A stored id that is unknown or needs more memory is
    // reported as rejected, and the recommendation for that memory is used. At 7 GiB - 1 the
    // smaller model is refused and yet returned, since it is also the lowest recommendation.
    struct Case {
        std::optional<std::string> stored;
        std::uint64_t memory;
        LanguageModelKind expected;
        std::optional<std::string> rejected;
    } cases[] = {
        {std::nullopt, 32 * GiB, LanguageModelKind::gemma4_12b, std::nullopt},
        {std::nullopt, 15 * GiB, LanguageModelKind::gemma4_12b, std::nullopt},
        {std::nullopt, 15 * GiB - 1, LanguageModelKind::qwen3_5_4b, std::nullopt},
        {std::nullopt, 7 * GiB, LanguageModelKind::qwen3_5_4b, std::nullopt},
        // Below every need the smallest model is recommended, never the largest.
        {std::nullopt, 7 * GiB - 1, LanguageModelKind::qwen3_5_4b, std::nullopt},
        {std::nullopt, 2 * GiB, LanguageModelKind::qwen3_5_4b, std::nullopt},
        {"gemma4-12b-it-4bit-mlx", 8 * GiB, LanguageModelKind::qwen3_5_4b, "gemma4-12b-it-4bit-mlx"},
        {"gemma4-12b-it-4bit-mlx", 16 * GiB, LanguageModelKind::gemma4_12b, std::nullopt},
        {"qwen3.5-4b-4bit-mlx", 7 * GiB, LanguageModelKind::qwen3_5_4b, std::nullopt},
        {"qwen3.5-4b-4bit-mlx", 7 * GiB - 1, LanguageModelKind::qwen3_5_4b, "qwen3.5-4b-4bit-mlx"},
        {"qwen3.5-4b-4bit-mlx", 64 * GiB, LanguageModelKind::qwen3_5_4b, std::nullopt},
        {"llama-70b", 64 * GiB, LanguageModelKind::gemma4_12b, "llama-70b"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SettingsStore store(dir / "settings.json"); // no registration: an absent key stays absent
        // Stored as raw text, because the typed setter takes a known model and could not write the
        // unknown id.
        if (c.stored) store.set(Settings::Key::languageModel, *c.stored);
        SCOPED_TRACE(c.stored.value_or("absent") + " with " + std::to_string(c.memory));
        EXPECT_EQ(Settings::languageModel(store, c.memory), c.expected);
        EXPECT_EQ(Settings::rejectedLanguageModelID(store, c.memory), c.rejected);
        // The summary and ask keys are absent here, so both follow the general choice, and the
        // summary reader passes on its rejected id too.
        EXPECT_EQ(Settings::summaryLanguageModel(store, c.memory), c.expected);
        EXPECT_EQ(Settings::askLanguageModel(store, c.memory), c.expected);
        EXPECT_EQ(Settings::rejectedSummaryModelID(store, c.memory), c.rejected);
    }
}

TEST(Settings, SummaryAndAskModelsFallBackInTurn)
{
    Fixture f;
    SettingsStore& s = *f.store;
    Settings::setLanguageModel(LanguageModelKind::qwen3_5_4b, s);

    // An empty text counts as no choice: the reader moves on to the general model and nothing is
    // reported as rejected.
    s.set(Settings::Key::summaryLanguageModel, std::string());
    EXPECT_EQ(Settings::summaryLanguageModel(s, 32 * GiB), LanguageModelKind::qwen3_5_4b); // the languageModel choice
    EXPECT_EQ(Settings::rejectedSummaryModelID(s, 32 * GiB), std::nullopt);

    // An unknown id is a choice that failed, not a missing one. It leads to the recommendation for
    // 32 GiB, the larger model, and skips the smaller one stored as the general choice.
    s.set(Settings::Key::summaryLanguageModel, std::string("unknown-model"));
    EXPECT_EQ(Settings::summaryLanguageModel(s, 32 * GiB), LanguageModelKind::gemma4_12b); // recommended, not qwen
    EXPECT_EQ(Settings::rejectedSummaryModelID(s, 32 * GiB), "unknown-model");
    // The ask model takes over the summary model's result, replacement included, not the general
    // choice.
    EXPECT_EQ(Settings::askLanguageModel(s, 32 * GiB), LanguageModelKind::gemma4_12b); // absent: the summary model

    s.set(Settings::Key::askLanguageModel, std::string("qwen3.5-4b-4bit-mlx"));
    EXPECT_EQ(Settings::askLanguageModel(s, 32 * GiB), LanguageModelKind::qwen3_5_4b);
    s.set(Settings::Key::askLanguageModel, std::string("gemma4-12b-it-4bit-mlx"));
    // The stored model needs 15 GiB, so with 8 GiB the smaller one is recommended in its place.
    EXPECT_EQ(Settings::askLanguageModel(s, 8 * GiB), LanguageModelKind::qwen3_5_4b); // refused by memory
}

TEST(Settings, HelperModelTextsChooseTheLanguageSource)
{
    // A valid text has a non-empty part on both sides of its first slash; later slashes belong to
    // the second part, so "hub/org/model:q4" gives "hub" and "org/model:q4". The other rows count
    // as no helper model at all.
    struct Case {
        const char* text;
        std::optional<HelperModel> helper;
    } cases[] = {
        {"openai/gpt-5", HelperModel{"openai", "gpt-5"}},
        {"hub/org/model:q4", HelperModel{"hub", "org/model:q4"}},
        {"openai/", std::nullopt},
        {"/gpt-5", std::nullopt},
        {"no-slash", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.store->set(Settings::Key::summaryHelperModel, std::string(c.text));
        f.store->set(Settings::Key::askHelperModel, std::string(c.text));
        // With 8 GiB and no local choice stored, the local source is the smaller model. It is what
        // a malformed helper text falls back to.
        auto local = LanguageSource::local(LanguageModelKind::qwen3_5_4b);
        auto expected = c.helper ? LanguageSource::helper(*c.helper) : local;
        EXPECT_EQ(Settings::summaryLanguageSource(*f.store, 8 * GiB), expected) << c.text;
        EXPECT_EQ(Settings::askLanguageSource(*f.store, 8 * GiB), expected) << c.text;
    }
    Fixture f;
    // A value of the wrong type is treated like a malformed text: the source stays local.
    f.store->set(Settings::Key::summaryHelperModel, 42LL); // not a text
    EXPECT_TRUE(Settings::summaryLanguageSource(*f.store, 8 * GiB).isLocal());
}

TEST(Settings, MalformedValuesReadAsTheFallback)
{
    // Numbers 0 and 1 read as false and true, and 0.0 reads as false. The 5, the text "false" and
    // the bytes have no boolean meaning, so they give the fallback, which is true for this key.
    struct Case {
        SettingsValue stored;
        bool expected; // for a key whose fallback is true
    } booleans[] = {
        {SettingsValue(false), false}, {SettingsValue(0LL), false}, {SettingsValue(1LL), true},
        {SettingsValue(0.0), false},   {SettingsValue(5LL), true},  {SettingsValue(std::string("false")), true},
        {SettingsValue(SettingsData{0}), true},
    };
    for (const auto& c : booleans) {
        Fixture f;
        f.store->set(Settings::Key::transcriptionEnabled, c.stored);
        // A failure prints the index of the stored alternative, which tells the type of the value
        // that was misread.
        EXPECT_EQ(Settings::transcriptionEnabled(*f.store), c.expected) << c.stored.index();
    }
    {
        Fixture f;
        // The same kinds of value on a key whose fallback is false. 5 and "true" now read as
        // false, which shows that they give the fallback and are not converted.
        f.store->set(Settings::Key::automaticSummary, 5LL);
        EXPECT_FALSE(Settings::automaticSummary(*f.store));
        f.store->set(Settings::Key::automaticSummary, std::string("true"));
        EXPECT_FALSE(Settings::automaticSummary(*f.store));
    }
    {
        Fixture f;
        // An unknown engine reads as the default, while the stored text stays available through
        // the second reader so that it can be reported. A known id clears that report.
        f.store->set(Settings::Key::transcriptionEngine, std::string("kaldi"));
        EXPECT_EQ(Settings::transcriptionEngine(*f.store), TranscriptionEngineKind::whisperF16);
        EXPECT_EQ(Settings::unknownTranscriptionEngine(*f.store), "kaldi");
        f.store->set(Settings::Key::transcriptionEngine, std::string("whisper-cpp"));
        EXPECT_EQ(Settings::transcriptionEngine(*f.store), TranscriptionEngineKind::whisper);
        EXPECT_EQ(Settings::unknownTranscriptionEngine(*f.store), std::nullopt);
    }
}

TEST(Settings, SpeakerMatchReadersClampAndIgnoreNonFiniteValues)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The threshold is limited to 0.5 to 0.99 and the margin to 0 to 0.5, so 0.02 reads as 0.5 for
    // one and stays 0.02 for the other. The integer 1 counts as a number and is limited to 0.99.
    // Text, booleans and non-finite values give the defaults 0.88 and 0.05 and are not limited.
    struct Case {
        std::optional<SettingsValue> stored;
        float threshold, margin;
    } cases[] = {
        {std::nullopt, 0.88f, 0.05f},
        {SettingsValue(0.93), 0.93f, 0.5f},
        {SettingsValue(0.02), 0.5f, 0.02f},
        {SettingsValue(1.5), 0.99f, 0.5f},
        {SettingsValue(-3.0), 0.5f, 0.0f},
        {SettingsValue(1LL), 0.99f, 0.5f},
        {SettingsValue(nan), 0.88f, 0.05f},
        {SettingsValue(inf), 0.88f, 0.05f},
        {SettingsValue(-inf), 0.88f, 0.05f},
        {SettingsValue(std::string("0.9")), 0.88f, 0.05f},
        {SettingsValue(true), 0.88f, 0.05f},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.stored) {
            // Both keys get the same value, so one row checks two different ranges.
            f.store->set(Settings::Key::debugSpeakerMatchThreshold, *c.stored);
            f.store->set(Settings::Key::debugSpeakerMatchMargin, *c.stored);
        }
        SCOPED_TRACE(c.stored ? std::to_string(c.stored->index()) : "absent");
        EXPECT_FLOAT_EQ(Settings::debugSpeakerMatchThreshold(*f.store), c.threshold);
        EXPECT_FLOAT_EQ(Settings::debugSpeakerMatchMargin(*f.store), c.margin);
        // The general reader has to agree with the debug reader, so the stored override takes
        // effect there too.
        EXPECT_FLOAT_EQ(Settings::speakerMatchThreshold(*f.store), c.threshold);
        // A stored non-finite value survives a reload and still reads as absent.
        f.reload();
        EXPECT_FLOAT_EQ(Settings::debugSpeakerMatchThreshold(*f.store), c.threshold);
    }
}

TEST(Settings, WritersLimitAndRemoveAsTheyShould)
{
    // Here the limit of 0 to 1 is applied when writing, so the stored number itself is checked.
    // NaN fails every ordering comparison and would slip through a plain clamp, so its result of 0
    // needs its own row.
    struct Case {
        double given, stored;
    } cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.0, 0.0}, {0.42, 0.42}, {1.0, 1.0},
                 {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const auto& c : cases) {
        Fixture f;
        Settings::setDebugDiarizerClusteringThreshold(c.given, *f.store);
        EXPECT_EQ(f.store->number(Settings::Key::debugDiarizerClusteringThreshold), c.stored) << c.given;
    }

    Fixture f;
    // A real value is stored first so that the empty text has something to remove. Without the
    // removal, the old device would still be returned.
    Settings::setMicrophoneDeviceUID(std::string("built-in"), *f.store);
    Settings::setMicrophoneDeviceUID(std::string(), *f.store);
    EXPECT_EQ(f.store->userValue(Settings::Key::microphoneDeviceUID), std::nullopt);
    EXPECT_EQ(Settings::microphoneDeviceUID(*f.store), std::nullopt);
    Settings::setMicrophoneDeviceUID(std::string("built-in"), *f.store);
    Settings::setMicrophoneDeviceUID(std::nullopt, *f.store);
    EXPECT_EQ(Settings::microphoneDeviceUID(*f.store), std::nullopt);
    // Written past the setter, which would have removed the key, so this time the reader has to
    // treat the empty text as absent.
    f.store->set(Settings::Key::microphoneDeviceUID, std::string());
    EXPECT_EQ(Settings::microphoneDeviceUID(*f.store), std::nullopt); // an empty stored text means the default input

    Settings::setDebugParakeetDecodePath(ParakeetDecodePath::slidingWindow, *f.store);
    EXPECT_EQ(f.store->string(Settings::Key::debugParakeetDecodePath), "sliding-window");
    Settings::setAskHelperModel(HelperModel{"local", "m"}, *f.store);
    // The two parts are joined with a slash, the form that the language source readers split
    // again.
    EXPECT_EQ(f.store->string(Settings::Key::askHelperModel), "local/m");
    Settings::setAskHelperModel(std::nullopt, *f.store);
    EXPECT_EQ(f.store->userValue(Settings::Key::askHelperModel), std::nullopt);
}

TEST(Settings, AnnouncedSettersPostTheirNotificationAfterStoring)
{
    Fixture f;
    SettingsStore& store = *f.store;
    // One record per notification heard. flag stays empty if no boolean came with it, and
    // storedWhenPosted tells whether the reader already returned the posted value at that moment.
    struct Seen {
        std::string name;
        std::optional<bool> flag;
        bool storedWhenPosted;
    };
    // Declared before the token, so the observation ends before the list its handler writes to is
    // destroyed. The shared centre also serves other stores, which is why the observer is limited
    // to this store's address.
    std::vector<Seen> seen;
    // Every notification this store posts; the handler reads the key as a service would.
    auto token = NotificationCenter::shared().addObserver("", &store, [&](const Notification& n) {
        // The live transcript notification carries its state under "on", the others under
        // "enabled". With the wrong field name the flag would be null and the record would count
        // as not stored.
        std::string field = n.name == Settings::Notifications::liveTranscriptChanged ? "on" : "enabled";
        const bool* flag = n.value<bool>(field);
        // Remains false for a name none of the branches knows, so an unexpected notification fails
        // the final loop as well as the count.
        bool stored = false;
        if (n.name == Settings::Notifications::automaticMeetingDetectionChanged)
            stored = flag && Settings::automaticMeetingDetection(store) == *flag;
        else if (n.name == Settings::Notifications::liveTranscriptChanged)
            stored = flag && Settings::liveTranscriptOn(store) == *flag;
        else if (n.name == Settings::Notifications::mcpServerChanged)
            stored = flag && Settings::mcpServerEnabled(store) == *flag;
        seen.push_back({n.name, flag ? std::optional<bool>(*flag) : std::nullopt, stored});
    });

    Settings::setAutomaticMeetingDetection(true, store);
    Settings::setLiveTranscriptOn(true, store);
    Settings::setLiveTranscriptOn(true, store); // unchanged: posted again
    // False is already the default here, but the setter still posts: announcements do not depend
    // on a change.
    Settings::setMcpServerEnabled(false, store);
    // No other setter posts anything.
    Settings::setTranscriptionEnabled(false, store);
    Settings::setDiarizeSpeakers(true, store);
    Settings::setLanguageModel(LanguageModelKind::qwen3_5_4b, store);
    Settings::setMicrophoneDeviceUID(std::string("x"), store);

    // One for meeting detection, two for the live transcript and one for the server. The four
    // setters after them add nothing.
    ASSERT_EQ(seen.size(), 4u);
    // The names are spelled out instead of taken from the constants, so renaming a notification by
    // accident fails here.
    EXPECT_EQ(seen[0].name, "VellumoAutomaticMeetingDetectionSettingChanged");
    EXPECT_EQ(seen[0].flag, true);
    EXPECT_EQ(seen[1].name, "VellumoLiveTranscriptSettingChanged");
    EXPECT_EQ(seen[1].flag, true);
    EXPECT_EQ(seen[2].name, "VellumoLiveTranscriptSettingChanged");
    EXPECT_EQ(seen[3].name, "VellumoMCPServerSettingChanged");
    EXPECT_EQ(seen[3].flag, false);
    for (const auto& s : seen) EXPECT_TRUE(s.storedWhenPosted) << s.name;

    // The object is the store that was written: another store's observers hear nothing.
    Fixture other;
    // The other fixture posts to the same shared centre but with its own store as the object, so
    // the count must stay as it was.
    std::size_t before = seen.size();
    Settings::setMcpServerEnabled(true, *other.store);
    EXPECT_EQ(seen.size(), before);
}

TEST(Settings, ReplaceDefaultsSwapsTheSharedStore)
{
    TempDir dir;
    // The local pointers keep both stores alive through the swap, so their addresses stay distinct
    // and can be compared.
    auto first = std::make_shared<SettingsStore>(dir / "first.json");
    auto second = std::make_shared<SettingsStore>(dir / "second.json");
    Settings::replaceDefaults(first);
    // Comparing addresses shows that defaults() hands out the installed store itself and not a
    // copy.
    EXPECT_EQ(&Settings::defaults(), first.get());
    Settings::replaceDefaults(second);
    EXPECT_EQ(&Settings::defaults(), second.get());
    // Two calls without a replacement in between must yield the same object.
    EXPECT_EQ(&Settings::defaults(), &Settings::defaults());
}
