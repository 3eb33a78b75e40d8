#include "ScriptedEngine.h"

#include "foundation/Json.h"
#include "language/LanguageReply.h"
#include "language/LanguageTaskRunner.h"
#include "language/SummaryReplyError.h"

#include <gtest/gtest.h>

#include <stop_token>

using namespace vellumo;
using vellumo::test::ScriptedEngine;

namespace {

// Reads {"title": "..."}.
struct TitleTask {
    using Input = std::string;
    using Output = std::string;
    static constexpr std::string_view id = "title-v1";
    Prompt prompt(const Input& input) const { return Prompt{"Give a title.", input}; }
    Output parse(const std::string& reply, const Input&) const { return replyString("title", replyJSONObject(reply)); }
};
static_assert(LanguageTask<TitleTask>);

std::exception_ptr engineError(const char* text) { return std::make_exception_ptr(std::runtime_error(text)); }

} // namespace

TEST(LanguageEngineTypes, EqualityAndDefaults)
{
    EXPECT_NE((Prompt{std::nullopt, "u"}), (Prompt{std::string(), "u"}));
    EXPECT_EQ((Prompt{"s", "u"}), (Prompt{"s", "u"}));
    GenerationParameters defaults;
    EXPECT_EQ(defaults.temperature, 0.2);
    EXPECT_EQ(defaults.maxResponseTokens, 4096);
    EXPECT_FALSE(defaults.thinking);
    EXPECT_NE(defaults, (GenerationParameters{0.2, 4096, true}));
    EXPECT_EQ(GenerationParameters::responseTokenCeiling(), 262'144);

    ScriptedEngine engine;
    engine.replies.push_back(std::string("x"));
    engine.generate(Prompt{std::nullopt, "u"});
    EXPECT_EQ(engine.parameterLog.at(0), GenerationParameters{});
}

TEST(LanguageTaskRunner, RetriesWithTheSamePromptAndReportsTheFirstError)
{
    struct Case {
        const char* name;
        std::int64_t attempts;
        std::vector<ScriptedEngine::Reply> replies;
        std::optional<std::string> output;
        int expectedCalls;
        const char* firstError; // what() of the expected error
    } cases[] = {
        {"chatter around the braces parses at once", 2,
         {std::string("Sure! Here it is: {\"title\": \" Budget \"} Hope that helps.")}, "Budget", 1, nullptr},
        {"an unparsable reply is retried", 2, {std::string("no json"), std::string("{\"title\":\"Plan\"}")}, "Plan", 2,
         nullptr},
        {"an engine error is retried", 2, {engineError("engine down"), std::string("{\"title\":\"Plan\"}")}, "Plan", 2,
         nullptr},
        {"two failures give the first error", 2, {engineError("first"), engineError("second")}, std::nullopt, 2,
         "first"},
        {"a parse failure first is reported over a later engine error", 2,
         {std::string("{\"title\": \"  \"}"), engineError("second")}, std::nullopt, 2, nullptr},
        {"zero attempts make one", 0, {engineError("only"), std::string("{\"title\":\"never\"}")}, std::nullopt, 1,
         "only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<ScriptedEngine>();
        for (const auto& reply : c.replies) engine->replies.push_back(reply);
        LanguageTaskRunner runner(engine, c.attempts, GenerationParameters{0.5, 128, false});
        if (c.output) {
            EXPECT_EQ(runner.run(TitleTask{}, "transcript"), *c.output);
        } else if (c.firstError) {
            try {
                runner.run(TitleTask{}, "transcript");
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), c.firstError);
            }
        } else {
            try {
                runner.run(TitleTask{}, "transcript");
                ADD_FAILURE() << "no error";
            } catch (const SummaryReplyError& error) {
                EXPECT_EQ(error, SummaryReplyError::missingString("title"));
            }
        }
        ASSERT_EQ(static_cast<int>(engine->prompts.size()), c.expectedCalls);
        for (const auto& prompt : engine->prompts) EXPECT_EQ(prompt, (Prompt{"Give a title.", "transcript"}));
        for (const auto& parameters : engine->parameterLog) EXPECT_EQ(parameters, (GenerationParameters{0.5, 128, false}));
    }
}

TEST(LanguageTaskRunner, StopsAtOnceWhenTheCallerIsCancelled)
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->replies = {std::string("garbage"), std::string("{\"title\":\"late\"}"), std::string("{\"title\":\"later\"}")};
    std::stop_source stop;
    // The caller gives up while the first attempt runs; its unusable reply must not be retried.
    engine->onGenerate = [&](std::stop_token) { stop.request_stop(); };
    LanguageTaskRunner runner(engine, 3, {});
    EXPECT_THROW(runner.run(TitleTask{}, "t", stop.get_token()), LanguageCancelled);
    EXPECT_EQ(engine->prompts.size(), 1u);
}

TEST(LanguageReply, JSONObjectsAreReadBetweenTheOuterBraces)
{
    struct Case {
        const char* reply;
        bool ok;
        std::size_t members;
    } cases[] = {
        {"{}", true, 0},
        {"```json\n{\"a\": 1, \"b\": {\"c\": 2}}\n```", true, 2},
        {"Here you go: {\"a\": \"}\"} done", true, 1},
        {"} then {", false, 0},
        {"[1, 2, 3]", false, 0},
        {"{\"a\": }", false, 0},
        {"", false, 0},
        {"{\"a\": 1} and {\"b\": 2}", false, 0}, // first "{" to last "}" is not one object
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        if (c.ok) {
            EXPECT_EQ(replyJSONObject(c.reply).size(), c.members);
        } else {
            try {
                replyJSONObject(c.reply);
                ADD_FAILURE();
            } catch (const SummaryReplyError& error) {
                EXPECT_EQ(error, SummaryReplyError::noJSONObject());
            }
        }
    }
}

TEST(LanguageReply, StringsAndListsAreTrimmedAndChecked)
{
    auto object = replyJSONObject(R"({"title": "  Hello\n", "blank": " \n ", "number": 3,
                                      "list": [" a ", "", "b"], "mixed": ["a", 2]})");
    EXPECT_EQ(replyString("title", object), "Hello");
    for (const char* key : {"blank", "number", "absent"}) {
        try {
            replyString(key, object);
            ADD_FAILURE() << key;
        } catch (const SummaryReplyError& error) {
            EXPECT_EQ(error, SummaryReplyError::missingString(key));
        }
    }
    EXPECT_EQ(trimmedReplyStrings(object["list"], "list"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(trimmedReplyStrings(Json::array(), "list").empty());
    try {
        trimmedReplyStrings(object["mixed"], "mixed");
        ADD_FAILURE();
    } catch (const SummaryReplyError& error) {
        EXPECT_EQ(error, SummaryReplyError::nonStringElement("mixed"));
    }
}

TEST(LanguageReply, GenericSpeakerLabels)
{
    struct Case {
        const char* text;
        bool generic;
    } cases[] = {
        {"me", true},       {" Them ", true},   {"them-12", true},     {"THEM-3", true},  {"them-٣", true},
        {"them-", false},   {"them-a", false},  {"them-1a", false},    {"Priya", false},  {"meg", false},
        {"them 1", false},  {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isGenericSpeakerLabel(c.text), c.generic) << c.text;
}
