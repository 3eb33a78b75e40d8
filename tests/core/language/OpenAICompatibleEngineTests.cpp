/*
 * Runs the engine against a scripted HTTP server and checks both directions: the JSON and headers
 * it sends, and how replies, event streams and error envelopes become text or a HelperError. The
 * readiness test goes through prepare, which turns the server's status report into an error for
 * the chosen model or none. The remaining tests wrap an engine in the failure recorder, which
 * keeps errors of a single request apart from those that block later calls. Tables of cases start
 * a fresh server for each row where the reply differs.
 */
#include "ScriptedEngine.h"
#include "FakeHelper.h"
#include "ScriptedHttpServer.h"

#include "foundation/Json.h"
#include "language/OpenAICompatibleEngine.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::ScriptedEngine;
using vellumo::test::ScriptedHttpServer;
using vellumo::test::helperErrorOf;
using vellumo::test::portOf;
using vellumo::test::reply;

namespace {

// The wire model is the name that appears in the request body, without the "helper:" prefix. The
// display name shows up in errors about the provider, so tests expect "Codex" there whatever the
// server's message says.
OpenAICompatibleEngine::Configuration configurationFor(const ScriptedHttpServer& server)
{
    OpenAICompatibleEngine::Configuration configuration;
    configuration.model = "helper:codex/default";
    configuration.wireModel = "codex/default";
    // The bare server address is enough, as the engine adds the path /v1/chat/completions itself.
    configuration.baseURL = server.url("");
    configuration.token = "tok";
    configuration.providerDisplayName = "Codex";
    return configuration;
}

// Builds one server-sent event. For "Hel" it gives data: {"choices":[{"delta":{"content":"Hel"}}]}
// followed by a blank line.
std::string chunk(const std::string& content)
{
    return "data: " + compactJson(Json{{"choices", Json::array({Json{{"delta", Json{{"content", content}}}}})}}) + "\n\n";
}

// Holds pieces and error side by side, because a stream can deliver text and then fail.
struct StreamOutcome {
    std::vector<std::string> pieces;
    std::optional<HelperError> error;
};

// Reads until next gives no piece or throws. Pieces read before a HelperError are kept; any other
// exception escapes and fails the test.
StreamOutcome readAll(TextStream& stream)
{
    StreamOutcome outcome;
    try {
        while (auto piece = stream.next()) outcome.pieces.push_back(*piece);
    } catch (const HelperError& error) {
        outcome.error = error;
    }
    return outcome;
}

} // namespace

TEST(OpenAICompatibleEngine, RequestsCarryTheMessagesAndParameters)
{
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&, int) {
        return reply(200, R"({"choices": [{"message": {"content": "ok"}}]})");
    });
    auto configuration = configurationFor(server);
    OpenAICompatibleEngine engine(configuration);
    // Compares the exact text. With no system prompt there is a single message; 0.5 and 100 become
    // temperature and max_tokens, the third parameter adds no key, and the final false becomes
    // "stream":false.
    EXPECT_EQ(engine.requestBody(Prompt{std::nullopt, "hi"}, {0.5, 100, true}, false),
              R"({"model":"codex/default","messages":[{"content":"hi","role":"user"}],"temperature":0.5,"stream":false,"max_tokens":100})");
    auto withSystem = parseJson(engine.requestBody(Prompt{"be brief", "hi"}, {}, true));
    ASSERT_TRUE(withSystem);
    EXPECT_EQ((*withSystem)["messages"].size(), 2u);
    EXPECT_EQ((*withSystem)["messages"][0]["role"], "system");
    EXPECT_EQ((*withSystem)["stream"], true);
    EXPECT_FALSE(withSystem->contains("thinking"));
    // An empty system prompt counts as none, so only the user's message is sent.
    auto emptySystem = parseJson(engine.requestBody(Prompt{std::string(), "hi"}, {}, false));
    EXPECT_EQ((*emptySystem)["messages"].size(), 1u);

    EXPECT_EQ(engine.generate(Prompt{std::nullopt, "hi"}), "ok");
    // The first engine has already made its call, so only the second one runs without a token.
    configuration.token.reset();
    OpenAICompatibleEngine anonymous(configuration);
    anonymous.generate(Prompt{std::nullopt, "hi"});
    auto requests = server.requests();
    // Building a body sends nothing; the two entries come from the two generate calls.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/chat/completions");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    // Without a token the header is left out altogether, not sent with an empty value.
    EXPECT_FALSE(requests[1].has("authorization"));
}

TEST(OpenAICompatibleEngine, CompletionRepliesAndErrors)
{
    // Each row expects either a text or an error. An empty string is a valid answer, while null
    // content and an empty choices list both count as a reply that is not a chat completion. In
    // the provider row the server's message is dropped and the configured name is used.
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<std::string> text;
        std::optional<HelperError> error;
    } cases[] = {
        {"two choices: the first", 200, R"({"id": 1, "choices": [{"message": {"content": "A"}}, {"message": {"content": "B"}}]})", "A",
         std::nullopt},
        {"empty content", 200, R"({"choices": [{"message": {"content": ""}}]})", "", std::nullopt},
        {"null content", 200, R"({"choices": [{"message": {"content": null}}]})", std::nullopt,
         HelperError::failed("The reply was not a chat completion.")},
        {"no choices", 200, R"({"choices": []})", std::nullopt, HelperError::failed("The reply was not a chat completion.")},
        {"the provider's display name replaces the message", 500,
         R"({"error": {"code": "provider_not_logged_in", "message": "run codex login"}})", std::nullopt,
         HelperError::providerNotLoggedIn("Codex")},
        {"busy", 429, R"({"error": {"code": "busy", "message": "x"}})", std::nullopt, HelperError::busy()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request&, int) { return reply(c.status, c.body); });
        OpenAICompatibleEngine engine(configurationFor(server));
        std::optional<std::string> text;
        // The text is assigned only if generate returns, so after a throw it stays empty and
        // matches the rows that expect none.
        auto error = helperErrorOf([&] { text = engine.generate(Prompt{std::nullopt, "q"}); });
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(error, c.error) << (error ? error->what() : "");
    }
}

TEST(OpenAICompatibleEngine, StreamsServerSentEvents)
{
    // The first row yields "Hel" and "lo": the line starting with a colon is skipped, and [DONE]
    // ends the stream before "after". Written as data:[DONE], with no space, the marker is not
    // recognised, so the stream counts as cut off after "a". In the CRLF row the carriage return
    // must be dropped, or the marker would not match.
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::vector<std::string> pieces;
        std::optional<HelperError> error;
    } cases[] = {
        {"pieces then done", 200, chunk("Hel") + ": keep-alive\n" + chunk("lo") + "data: [DONE]\n\n" + chunk("after"),
         {"Hel", "lo"}, std::nullopt},
        {"empty choices and content are skipped", 200,
         "data: {\"choices\": []}\n" + chunk("") + "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n" + chunk("x") +
             "data: [DONE]\n",
         {"x"}, std::nullopt},
        {"no blank after data: is not the end", 200, chunk("a") + "data:[DONE]\n", {"a"},
         HelperError::failed("The answer stopped before it was complete.")},
        {"a stream without done fails after its pieces", 200, chunk("a") + chunk("b"), {"a", "b"},
         HelperError::failed("The answer stopped before it was complete.")},
        {"an error envelope in the stream", 200, chunk("a") + "data: {\"error\": {\"code\": \"busy\", \"message\": \"m\"}}\n",
         {"a"}, HelperError::busy()},
        {"an error reply", 401, R"({"error": {"code": "unauthorized", "message": "m"}})", {}, HelperError::notPaired()},
        {"CRLF lines", 200, "data: {\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\r\ndata: [DONE]\r\n", {"c"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request&, int) { return reply(c.status, c.body); });
        OpenAICompatibleEngine engine(configurationFor(server));
        // Called outside readAll's try block, so even for the 401 reply the error has to come from
        // reading the stream, not from opening it.
        auto stream = engine.stream(Prompt{std::nullopt, "q"});
        auto outcome = readAll(*stream);
        EXPECT_EQ(outcome.pieces, c.pieces);
        EXPECT_EQ(outcome.error, c.error) << (outcome.error ? outcome.error->what() : "");
    }
}

TEST(OpenAICompatibleEngine, ASlowReplyTimesOutWithoutLookingLikeAGoneHelper)
{
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&, int) {
        ScriptedHttpServer::Reply r;
        r.body = std::string(64, ' ');
        // Stops after 2 of the 64 bytes: the server has plainly answered, yet the reply never
        // completes.
        r.stallAfter = 2;
        return r;
    });
    auto configuration = configurationFor(server);
    // Kept short because each of the three generate calls below runs into it.
    configuration.timeout = std::chrono::seconds(1);
    auto engine = std::make_shared<OpenAICompatibleEngine>(configuration);
    auto error = helperErrorOf([&] { engine->generate(Prompt{std::nullopt, "q"}); });
    EXPECT_EQ(error, HelperError::requestTimedOut());

    // Wrapped, the time-out is a request failure: the next call still reaches the Helper.
    HelperFailureRecordingEngine recording(engine);
    EXPECT_THROW(recording.generate(Prompt{std::nullopt, "q"}), HelperError);
    EXPECT_EQ(recording.recorded(), std::nullopt);
    EXPECT_EQ(recording.requestError(), HelperError::requestTimedOut());
    // Both a real time-out and a refusal by the wrapper would throw HelperError, so only the
    // server's request count shows that the second call went out.
    std::size_t before = server.requests().size();
    EXPECT_THROW(recording.generate(Prompt{std::nullopt, "q"}), HelperError);
    EXPECT_EQ(server.requests().size(), before + 1);
}

TEST(HelperEngines, ReadinessFollowsTheStatusReport)
{
    // One provider for each situation: ready, logged out, an error with a message, and an error
    // without one.
    const std::string status = R"({"apiVersion": 1, "helperVersion": "1", "providers": [
        {"id": "claude", "state": "ready", "models": ["default"]},
        {"id": "codex", "state": "notLoggedIn", "models": []},
        {"id": "copilot", "state": "error", "models": [], "message": "quota used up"},
        {"id": "gemini", "state": "error", "models": []}]})";
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request&, int) { return reply(200, status); });
    HelperCredentials credentials{portOf(server), "tok"};
    // A ready provider must also list the model, so claude/opus is unknown. Codex lists no models
    // either, but its login state decides first. An error without a message falls back to the
    // provider's id, and a provider missing from the report counts as not installed.
    struct Case {
        HelperModel model;
        std::optional<HelperError> error;
    } cases[] = {
        {{"claude", "default"}, std::nullopt},
        {{"claude", "opus"}, HelperError::unknownModel("claude/opus")},
        {{"codex", "default"}, HelperError::providerNotLoggedIn("Codex")},
        {{"copilot", "x"}, HelperError::failed("quota used up")},
        {{"gemini", "x"}, HelperError::failed("gemini")},
        {{"other", "x"}, HelperError::providerNotInstalled("other")},
    };
    for (const auto& c : cases) {
        auto engine = HelperEngines::makeEngine(c.model, credentials);
        EXPECT_EQ(engine->model(), "helper:" + c.model.text());
        EXPECT_EQ(engine->contextTokens(), 200'000);
        EXPECT_EQ(helperErrorOf([&] { engine->prepare(); }), c.error) << c.model.text();
    }
    // Without credentials the engine can still be made and named; the lack of pairing only shows
    // in prepare.
    auto unpaired = HelperEngines::makeEngine(HelperModel{"claude", "default"}, std::nullopt);
    EXPECT_EQ(unpaired->model(), "helper:claude/default");
    EXPECT_EQ(helperErrorOf([&] { unpaired->prepare(); }), HelperError::notPaired());
}

TEST(HelperFailureRecordingEngine, ConnectionFailuresStickRequestFailuresDoNot)
{
    auto base = std::make_shared<ScriptedEngine>();
    HelperFailureRecordingEngine engine(base);
    // Each generate call takes one reply from the front, so these four lines are the outcomes of
    // calls 1 to 4.
    base->replies.push_back(std::make_exception_ptr(HelperError::busy()));
    base->replies.push_back(std::make_exception_ptr(std::runtime_error("encoding failed")));
    base->replies.push_back(std::string("fine"));
    base->replies.push_back(std::make_exception_ptr(HelperError::notRunning()));

    EXPECT_THROW(engine.generate(Prompt{std::nullopt, "1"}), HelperError);
    EXPECT_EQ(engine.requestError(), HelperError::busy());
    EXPECT_THROW(engine.generate(Prompt{std::nullopt, "2"}), std::runtime_error);
    // Call 1 left busy here. Call 2 cleared it when it started and then failed with something
    // other than a HelperError, so nothing replaced it.
    EXPECT_EQ(engine.requestError(), std::nullopt) << "a request starts with no request error";
    EXPECT_EQ(engine.recorded(), std::nullopt) << "a failure that is not the Helper's is not recorded";
    EXPECT_EQ(engine.generate(Prompt{std::nullopt, "3"}), "fine");
    EXPECT_THROW(engine.generate(Prompt{std::nullopt, "4"}), HelperError);
    EXPECT_EQ(engine.recorded(), HelperError::notRunning());

    // From now on every call fails at once, without reaching the base engine.
    base->replies.push_back(std::string("never"));
    auto error = helperErrorOf([&] { engine.generate(Prompt{std::nullopt, "5"}); });
    EXPECT_EQ(error, HelperError::notRunning());
    // Opening the stream does not throw; the recorded error comes out at the first read.
    auto stream = engine.stream(Prompt{std::nullopt, "6"});
    EXPECT_EQ(readAll(*stream).error, HelperError::notRunning());
    // The scripted engine logs a prompt for generate and stream alike, so 4 proves that calls 5
    // and 6 did not get through.
    EXPECT_EQ(base->prompts.size(), 4u);
}

TEST(HelperFailureRecordingEngine, AStreamFailureIsRecordedAfterItsPieces)
{
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&, int) {
        return reply(200, chunk("a") + chunk("b") +
                              "data: {\"error\": {\"code\": \"provider_not_logged_in\", \"message\": \"m\"}}\n");
    });
    HelperFailureRecordingEngine engine(std::make_shared<OpenAICompatibleEngine>(configurationFor(server)));
    auto stream = engine.stream(Prompt{std::nullopt, "q"});
    // The failure sits behind two pieces, so it can be recorded only once the stream has been read
    // that far.
    auto outcome = readAll(*stream);
    EXPECT_EQ(outcome.pieces, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(outcome.error, HelperError::providerNotLoggedIn("Codex"));
    // Recorded like a helper that is not running, and unlike busy or a time-out.
    EXPECT_EQ(engine.recorded(), HelperError::providerNotLoggedIn("Codex"));
}

TEST(HelperFailureRecordingEngine, DroppingAStreamStopsTheRequest)
{
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&, int) {
        ScriptedHttpServer::Reply r;
        r.body = chunk("first") + std::string(1000, ' ');
        // Stalls right after the first complete event. The 1000 spaces still owed keep the request
        // open.
        r.stallAfter = static_cast<std::int64_t>(chunk("first").size());
        return r;
    });
    HelperFailureRecordingEngine engine(std::make_shared<OpenAICompatibleEngine>(configurationFor(server)));
    auto stream = engine.stream(Prompt{std::nullopt, "q"});
    // Having a piece in hand proves that the request is under way when the stream is dropped.
    EXPECT_EQ(stream->next(), "first");
    stream.reset(); // must return although the server never finishes
    // Giving up a stream is the caller's choice, not a failure, so later calls stay open.
    EXPECT_EQ(engine.recorded(), std::nullopt);
}
