/*
 * Pins the defaults, limits and stored forms of two parameter sets, one for summaries and one for
 * transcript review. clamped pulls out-of-range values to the nearest bound; overrides are parsed
 * from JSON text, laid over a base and then clamped; save puts the values into a settings store
 * and removeOverrides takes them out. Decoding and overriding treat gaps differently: review
 * parameters without "max_attempts" do not decode, while an override may name just a few keys.
 */
#include "summaries/ReviewParameters.h"
#include "summaries/SummaryParameters.h"
#include "summaries/SummaryPrompts.h"

#include "foundation/Clock.h"
#include "settings/SettingsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellumo;
using nlohmann::json;

// The fields that may differ are checked first, then copied across before the whole is compared. A
// difference in another compared field therefore fails the test.
TEST(SummaryParameters, LocalKindsDifferOnlyInTheSummaryPromptAndHelpersInChunkSizes)
{
    SummaryParameters small = SummaryParameters::defaults(LanguageModelKind::qwen3_5_4b);
    SummaryParameters large = SummaryParameters::defaults(LanguageModelKind::gemma4_12b);
    EXPECT_EQ(small.summarySystemPrompt, SummaryPrompts::shortSummary());
    EXPECT_EQ(large.summarySystemPrompt, SummaryPrompts::longSummary());
    small.summarySystemPrompt = large.summarySystemPrompt;
    EXPECT_EQ(small, large);
    // A default-constructed set equals the one for gemma4_12b.
    EXPECT_EQ(SummaryParameters(), large);

    SummaryParameters helper = SummaryParameters::standard(LanguageSource::helper({"claude", "default"}));
    EXPECT_EQ(helper.chunkBudget, 60'000);
    EXPECT_EQ(helper.chunkSegmentCeiling, 600);
    helper.chunkBudget = large.chunkBudget;
    helper.chunkSegmentCeiling = large.chunkSegmentCeiling;
    EXPECT_EQ(helper, large);
    EXPECT_EQ(SummaryParameters::standard(LanguageSource::local(LanguageModelKind::qwen3_5_4b)),
              SummaryParameters::defaults(LanguageModelKind::qwen3_5_4b));
}

TEST(SummaryParameters, ClampedBringsEveryFieldIntoBounds)
{
    // clamped returns a new value and leaves p alone, so p can be given other values further down
    // while its remaining fields stay out of range.
    SummaryParameters p;
    p.temperature = 2.5;
    p.maxResponseTokens = 1'000'000;
    p.maxAttempts = 0;
    p.chunkBudget = -5;
    p.qualityCeiling = -1;
    p.chunkSegmentCeiling = 0;
    SummaryParameters c = p.clamped();
    EXPECT_EQ(c.temperature, 2);
    EXPECT_EQ(c.maxResponseTokens, 262'144);
    EXPECT_EQ(c.maxAttempts, 1);
    EXPECT_EQ(c.chunkBudget, 0);
    EXPECT_EQ(c.qualityCeiling, 0);
    EXPECT_EQ(c.chunkSegmentCeiling, 1);
    // Temperature and response tokens are tried at both ends, the other fields just at the lower
    // one.
    p.temperature = -0.5;
    p.maxResponseTokens = 0;
    EXPECT_EQ(p.clamped().temperature, 0);
    EXPECT_EQ(p.clamped().maxResponseTokens, 1);
}

TEST(SummaryParameters, OverrideConfigurationsParseOrSayWhatIsWrong)
{
    using Kind = SummaryParameterOverrides::Problem::Kind;
    try {
        // Both "zeta" and "alpha" are unknown. "alpha" is reported although "zeta" stands first in
        // the text, so the choice follows key order and not the way the config is arranged.
        SummaryParameterOverrides::parse(R"({"zeta": 1, "temperature": 1, "alpha": 2})");
        FAIL();
    } catch (const SummaryParameterOverrides::Problem& problem) {
        EXPECT_EQ(problem.kind, Kind::unknownKey);
        EXPECT_EQ(std::string(problem.what()),
                  "unknown config key 'alpha'. Known keys: chunk_budget, chunk_segment_ceiling, group_source, "
                  "max_attempts, max_response_tokens, notes_system_prompt, quality_ceiling, summary_system_prompt, "
                  "temperature, thinking");
    }
    try {
        SummaryParameterOverrides::parse("[1]");
        FAIL();
    } catch (const SummaryParameterOverrides::Problem& problem) {
        EXPECT_EQ(problem.kind, Kind::notAnObject);
        EXPECT_STREQ(problem.what(), "the config must be a JSON object");
    }
    // Broken JSON, a wrong value type and an unknown group source share one error type, apart from
    // the Problem used for unknown keys and non-objects.
    EXPECT_THROW(SummaryParameterOverrides::parse("not json"), SummaryParameterOverrides::DecodeError);
    EXPECT_THROW(SummaryParameterOverrides::parse(R"({"temperature": "hot"})"), SummaryParameterOverrides::DecodeError);
    EXPECT_THROW(SummaryParameterOverrides::parse(R"({"group_source": "agenda"})"),
                 SummaryParameterOverrides::DecodeError);

    SummaryParameters base;
    // null counts as a key that was not given, so the result equals that of an empty config.
    EXPECT_EQ(base.applyingOverrides(SummaryParameterOverrides::parse(R"({"temperature": null})")), base.clamped());
    EXPECT_EQ(base.applyingOverrides(SummaryParameterOverrides::parse("{}")), base.clamped());
    SummaryParameters changed =
        base.applyingOverrides(SummaryParameterOverrides::parse(R"({"max_attempts": 0, "notes_system_prompt": "",
                                                                     "group_source": "combined"})"));
    // The override of 0 is put in first and then raised to the lower limit of 1.
    EXPECT_EQ(changed.maxAttempts, 1);
    // An empty prompt is a real override, not a request for the default.
    EXPECT_EQ(changed.notesSystemPrompt, "");
    EXPECT_EQ(changed.groupSource, GroupMaterialSource::combined);
}

TEST(SummaryParameters, TuningIsStoredUnderItsKeysAndRemoved)
{
    test::TempDir dir;
    SettingsStore store(dir / "settings.json");
    SummaryParameters p;
    // One field is changed, yet the checks below also find defaults in the store: save writes
    // values whether or not they differ from the default.
    p.groupSource = GroupMaterialSource::transcript;
    p.save(store);
    EXPECT_EQ(store.string("debugSummaryGroupSource"), "transcript");
    EXPECT_EQ(store.integer("debugSummaryChunkBudget"), 12'000);
    EXPECT_EQ(store.boolean("debugSummaryThinking"), false);
    EXPECT_EQ(store.number("debugSummaryTemperature"), 0.2);
    SummaryParameters::removeOverrides(store);
    EXPECT_FALSE(store.value("debugSummaryGroupSource"));

    // Review keys start with "debugReview" and summary keys with "debugSummary", so both sets can
    // share one store.
    ReviewParameters review;
    review.save(store);
    EXPECT_EQ(store.integer("debugReviewWindowSize"), 12);
    EXPECT_EQ(store.number("debugReviewMaxEditRatio"), 0.35);
    ReviewParameters::removeOverrides(store);
    EXPECT_FALSE(store.value("debugReviewWindowSize"));
}

TEST(ReviewParameters, DefaultsClampingAndJson)
{
    ReviewParameters d = ReviewParameters::defaults();
    // Fixes the prompt's length in bytes, so an edit that changes the length shows up here.
    EXPECT_EQ(d.systemPrompt.size(), 440u);
    EXPECT_EQ(d.windowSize, 12);
    EXPECT_EQ(d.contextSize, 3);
    EXPECT_EQ(d.maxEditRatio, 0.35);

    ReviewParameters p;
    p.temperature = 3.5;
    p.maxResponseTokens = 1'000'000;
    p.windowSize = 0;
    p.contextSize = -2;
    p.maxAttempts = 0;
    p.maxEditRatio = -0.1;
    ReviewParameters c = p.clamped();
    EXPECT_EQ(c.temperature, 2);
    EXPECT_EQ(c.maxResponseTokens, 262'144);
    EXPECT_EQ(c.windowSize, 1);
    EXPECT_EQ(c.contextSize, 0);
    EXPECT_EQ(c.maxAttempts, 1);
    EXPECT_EQ(c.maxEditRatio, 0);
    p.temperature = -1;
    // Comparisons with NaN are false, so a plain range check would let it pass; the result must be
    // 0 instead.
    p.maxEditRatio = std::nan("");
    EXPECT_EQ(p.clamped().temperature, 0);
    EXPECT_EQ(p.clamped().maxEditRatio, 0);
    p.temperature = 0.7;
    EXPECT_EQ(p.clamped().temperature, 0.7);

    json encoded = d.toJson();
    // Adding a field to the encoded form means updating this number too.
    EXPECT_EQ(encoded.size(), 8u);
    EXPECT_EQ(ReviewParameters::fromJson(encoded), d);
    json extra = encoded;
    extra["more"] = true;
    EXPECT_EQ(ReviewParameters::fromJson(extra), d);
    // Unlike an extra key, this missing one makes decoding fail instead of falling back on the
    // default.
    encoded.erase("max_attempts");
    EXPECT_FALSE(ReviewParameters::fromJson(encoded));
}
