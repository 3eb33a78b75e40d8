/*
 * Sends randomly damaged requests through the HTTP parser and, when one is framed, on to the
 * protocol server. Even rounds damage a whole request, so they mostly test the framing; odd rounds
 * damage just the JSON body and wrap it again with a correct length, so that it gets past the
 * framing. Each round ends in a wait for more bytes, a refusal with a permitted status, or an
 * answer with a valid status. One seeded generator drives all random choices.
 */
#include "mcp/HTTPParse.h"
#include "mcp/MCPProtocolServer.h"

#include "McpTestArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace vellumo {
namespace {

// Bounded random inputs over the request framing and the JSON-RPC bodies: mutated
// copies of real requests (flipped, inserted, deleted and spliced bytes). Under the
// sanitizer build any crash, leak or undefined behaviour ends the run. The count comes
// from VELLUMO_FUZZ_INPUTS (100,000 by default; a release check runs a million or more).
class Mutator {
public:
    // The generator's sequence is fixed by the C++ standard, but the distribution's is not, so a
    // seed repeats the same inputs only with the same standard library.
    explicit Mutator(std::uint32_t seed) : rng_(seed) {}

    // Applies one to eight steps, each to the result of the one before. The corpus must not be
    // empty, or the splice step would draw from the range 0 to -1.
    std::string mutate(std::string input, const std::vector<std::string>& corpus)
    {
        const int steps = pick(1, 8);
        for (int i = 0; i < steps; ++i) {
            switch (pick(0, 6)) {
            case 0: // flip a bit
                // An earlier step may have emptied the input, and index() needs at least one byte;
                // the delete, duplicate and truncate steps have the same guard.
                if (!input.empty()) input[index(input)] ^= static_cast<char>(1 << pick(0, 7));
                break;
            case 1: // insert a random byte
                // The position may equal the size, so a byte can be appended, or put into an empty
                // input.
                input.insert(input.begin() + static_cast<long>(pick(0, static_cast<int>(input.size()))),
                             static_cast<char>(pick(0, 255)));
                break;
            case 2: // delete a run
                if (!input.empty()) {
                    std::size_t at = index(input);
                    // erase stops at the end of the string, so a run that starts near it is simply
                    // shorter.
                    input.erase(at, static_cast<std::size_t>(pick(1, 16)));
                }
                break;
            case 3: // splice in a piece of another input
            {
                const std::string& other = corpus[static_cast<std::size_t>(pick(0, static_cast<int>(corpus.size()) - 1))];
                if (other.empty()) break;
                std::size_t from = index(other);
                input.insert(static_cast<std::size_t>(pick(0, static_cast<int>(input.size()))),
                             other.substr(from, static_cast<std::size_t>(pick(1, 64))));
                break;
            }
            case 4: // an interesting token
            {
                static const char* tokens[] = {"\r\n", "\r\n\r\n", "\n", ":", " ", "?", "Content-Length: ",
                                               "Transfer-Encoding: chunked", "-1", "+0", "99999999999999999999",
                                               "{", "}", "[", "]", "\"", "\\u0000", "null", "1e999", "\xff", "\xc3"};
                const std::string token = tokens[pick(0, static_cast<int>(std::size(tokens)) - 1)];
                input.insert(static_cast<std::size_t>(pick(0, static_cast<int>(input.size()))), token);
                break;
            }
            case 5: // duplicate a run
                if (!input.empty()) {
                    std::size_t at = index(input);
                    // substr makes a copy first, so inserting into the same string is well
                    // defined. In "abcd", a run of 2 at position 1 gives "abcbcd".
                    input.insert(at, input.substr(at, static_cast<std::size_t>(pick(1, 32))));
                }
                break;
            default: // truncate
                // The new length is 0 to size - 1, so at least one byte goes.
                if (!input.empty()) input.resize(index(input));
                break;
            }
        }
        return input;
    }

    // Both ends are included, and low must not exceed high.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

private:
    std::size_t index(const std::string& text) { return static_cast<std::size_t>(pick(0, static_cast<int>(text.size()) - 1)); }
    std::mt19937 rng_;
};

// Text without leading digits reads as 0. The loop then makes no inputs and the closing check, 0
// greater than 0, fails, so such a run does not pass unnoticed.
std::size_t inputCount()
{
    const char* text = std::getenv("VELLUMO_FUZZ_INPUTS");
    return text ? std::strtoull(text, nullptr, 10) : 100'000;
}

// The length is taken from the body as passed in, so a damaged body is still framed correctly.
std::string framed(const std::string& token, const std::string& body)
{
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(MCPFuzz, RandomRequestsNeverCrashTheFramingOrTheProtocol)
{
    static test::McpTestArchive archive;
    const std::string token = "fuzz-token";
    MCPProtocolServer server(archive.store, token);

    const std::vector<std::string> bodies = {
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"f","version":"1"}}})",
        R"({"jsonrpc":"2.0","id":"x","method":"tools/list","params":{"cursor":"c"}})",
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"([{"jsonrpc":"2.0","id":2,"method":"ping"},{"jsonrpc":"2.0","id":3,"result":{}}])",
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_transcript","arguments":{"meeting_id":"mtg_a","limit":2,"offset":1,"variant":"corrected"}}})",
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_meetings","arguments":{"group":"team","from":"2026-01-01T00:00:00+02:00","to":"2026-12-31T00:00:00Z","has_summary":true}}})",
        R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"search_transcripts","arguments":{"text":"budget \"OR\" *","speaker_ids":["spkr_greta"],"order":"best_match"}}})",
    };
    std::vector<std::string> corpus;
    for (const auto& body : bodies) corpus.push_back(framed(token, body));
    // These add shapes the bodies above lack: a repeated field, a transfer coding beside a length,
    // an absolute target in HTTP/1.0 without Host, and the asterisk target.
    corpus.push_back("GET /mcp?x=1 HTTP/1.1\r\nHost: a\r\nX-Dup: 1\r\nx-dup: 2\r\n\r\n");
    corpus.push_back("POST /mcp HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc");
    corpus.push_back("HEAD http://127.0.0.1:3927/mcp HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
    corpus.push_back("OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n");

    Mutator mutator(20261214);
    const std::size_t count = inputCount();
    std::size_t framedRequests = 0, answered = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::string input;
        // i / 2 counts the rounds of each kind. Using i directly would skip half the seeds
        // whenever their number is even. Round 14 takes corpus entry 7, the first of the extra
        // requests; round 15 takes body 0.
        if (i % 2 == 0) {
            // Framing: any bytes.
            input = mutator.mutate(corpus[i / 2 % corpus.size()], corpus);
        } else {
            // Protocol: a well-framed request around a mutated body.
            input = framed(token, mutator.mutate(bodies[i / 2 % bodies.size()], bodies));
        }
        try {
            auto parsed = HTTPParse::parse(input);
            // Waiting for more bytes is a valid outcome, with no request to check.
            if (!parsed) continue;
            ++framedRequests;
            ASSERT_LE(parsed->consumed, input.size());
            const ParsedRequest& request = parsed->request;
            ASSERT_TRUE(request.path.starts_with('/') || request.path == "*") << request.path;
            ASSERT_EQ(request.path.find_first_of("? #"), std::string::npos) << request.path;
            for (const auto& [name, value] : request.headers) {
                ASSERT_FALSE(name.empty());
                ASSERT_EQ(name.find_first_of(" \t:\r\n"), std::string::npos) << name;
                // The explicit length keeps the zero byte in the search set; a plain literal would
                // end before it.
                ASSERT_EQ(value.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << value;
            }
            // Requests arrive in pieces: no prefix of a request may be refused or framed.
            const std::size_t cut = static_cast<std::size_t>(mutator.pick(0, static_cast<int>(parsed->consumed) - 1));
            // The cut is at least one byte short of the request. This needs its own try block: the
            // outer handler accepts a 400 as a normal refusal and would hide a prefix refused too
            // early.
            try {
                ASSERT_FALSE(HTTPParse::parse(std::string_view(input).substr(0, cut))) << "a prefix was framed";
            } catch (const HTTPParseError& error) {
                FAIL() << "a prefix of " << cut << " bytes was refused: " << error.what();
            }
            HTTPResponse response = server.handle(parsed->request);
            ASSERT_GE(response.status, 200);
            ASSERT_LT(response.status, 600);
            ++answered;
            // Every answer can be written out.
            ASSERT_FALSE(HTTPParse::response(response.status, response.headers, response.body).empty());
        } catch (const HTTPParseError& error) {
            const int status = error.status();
            ASSERT_TRUE(status == 400 || status == 413 || status == 431 || status == 501 || status == 505) << status;
        }
    }
    RecordProperty("inputs", static_cast<int>(count));
    std::printf("%zu inputs, %zu framed, %zu answered\n", count, framedRequests, answered);
    // Guards against a run that passes because hardly anything reached the server: of 100,000
    // inputs, more than 10,000 must be answered.
    EXPECT_GT(answered, count / 10);
}

} // namespace
} // namespace vellumo
