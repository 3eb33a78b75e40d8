/*
 * Feeds byte strings to the HTTP request parser and checks its three outcomes: an HTTPParseError
 * for a refusal, an empty result when more bytes are needed, or a request together with the number
 * of bytes it used. Small helpers build the request heads, and tables of named cases cover size
 * limits, malformed input and target forms. The last test checks the opposite direction, writing a
 * response as text.
 */
#include "mcp/HTTPParse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vellumo {
namespace {

using Kind = HTTPParseError::Kind;

// complete is read only when error is empty; it tells a framed request from one still waiting for
// bytes.
struct FramingCase {
    const char* name;
    std::string buffer;
    // Exactly one of: an error, incomplete (nothing), or a request.
    std::optional<Kind> error;
    bool complete = false;
};

// The first CRLF ends the last line and the second is the blank line that closes the head, so
// callers pass lines without a trailing CRLF.
std::string head(const std::string& lines) { return lines + "\r\n\r\n"; }
// A request line and Host, then the given lines.
std::string post(const std::string& lines) { return head("POST /mcp HTTP/1.1\r\nHost: h\r\n" + lines); }

TEST(HTTPParse, FramesOrRefusesEachBuffer)
{
    // The text before the filler is 32 bytes: 20 for the request line, 9 for Host and 3 for "x: ",
    // each with its line end where it has one. The filler brings the head to exactly 16384.
    const std::string bigHead = "POST /mcp HTTP/1.1\r\nHost: h\r\nx: " + std::string(16'384 - 32, 'a');
    ASSERT_EQ(bigHead.size(), 16'384u);
    // The head limit leaves out the closing CRLF pair: 16384 bytes plus the terminator pass, and
    // one more byte is refused. Without a terminator, 16384 bytes still wait, while 16385 are
    // refused at once, so a head cannot grow without end. A length of 007 reads as 7, and nine
    // bytes of a promised ten wait.
    const FramingCase cases[] = {
        {"empty buffer", "", std::nullopt, false},
        {"16384 bytes without terminator", std::string(16'384, 'a'), std::nullopt, false},
        {"16385 bytes without terminator", std::string(16'385, 'a'), Kind::headersTooLarge},
        {"head of exactly 16384 bytes", bigHead + "\r\n\r\n", std::nullopt, true},
        {"head of 16385 bytes", bigHead + "b\r\n\r\n", Kind::headersTooLarge},
        {"a complete minimal request", head("GET /mcp HTTP/1.1\r\nHost: h"), std::nullopt, true},
        {"HTTP/1.0 needs no Host", head("GET /mcp HTTP/1.0"), std::nullopt, true},
        {"nine of ten body bytes", post("Content-Length: 10") + "123456789", std::nullopt, false},
        {"length of 1 MiB waits for the body", post("Content-Length: 1048576"), std::nullopt, false},
        {"leading zeros", post("Content-Length: 007") + "1234567", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error) {
            // A parse that returns reaches ADD_FAILURE, which records the failure and lets the
            // remaining cases run.
            try {
                HTTPParse::parse(c.buffer);
                ADD_FAILURE() << "no error";
            } catch (const HTTPParseError& error) {
                EXPECT_EQ(error.kind(), *c.error);
            }
        } else {
            EXPECT_EQ(HTTPParse::parse(c.buffer).has_value(), c.complete);
        }
    }
}

// Requests a lenient parser would read one way and a proxy or client another: each
// is refused with the status RFC 9112 gives, never guessed at.
TEST(HTTPParse, RefusesHostileAndAmbiguousRequests)
{
    struct Case {
        const char* name;
        std::string buffer;
        int status;
    };
    // The status depends on how the input fails. BREW is a well-formed but unknown method and
    // gives 501, while PO/ST is not a valid method name and gives 400. HTTP/9.9 has the right
    // shape and gives 505; HTTP/1.10 does not and gives 400. A transfer coding alone gives 501,
    // but with a Content-Length the framing is ambiguous and gives 400. The length
    // 18446744073709551656 is 2^64 + 40, so unchecked 64-bit arithmetic would take it for 40; it
    // must give 413.
    const Case cases[] = {
        // Request line.
        {"four pieces", head("GET /mcp HTTP/1.1 extra\r\nHost: h"), 400},
        {"two pieces", head("GET /mcp\r\nHost: h"), 400},
        {"two spaces between pieces", head("POST  /mcp HTTP/1.1\r\nHost: h"), 400},
        {"tab as separator", head("GET\t/mcp HTTP/1.1\r\nHost: h"), 400},
        {"leading blank line", "\r\n" + head("GET /mcp HTTP/1.1\r\nHost: h"), 400},
        {"lower-case method", head("post /mcp HTTP/1.1\r\nHost: h"), 501},
        {"invented method", head("BREW /mcp HTTP/1.1\r\nHost: h"), 501},
        {"method with a slash", head("PO/ST /mcp HTTP/1.1\r\nHost: h"), 400},
        {"no HTTP version", head("GET /mcp FTP/1.0\r\nHost: h"), 400},
        {"lower-case http", head("GET /mcp http/1.1\r\nHost: h"), 400},
        {"HTTP/2 in text", head("GET /mcp HTTP/2\r\nHost: h"), 400},
        {"HTTP/9.9", head("GET /mcp HTTP/9.9\r\nHost: h"), 505},
        {"HTTP/1.10", head("GET /mcp HTTP/1.10\r\nHost: h"), 400},
        {"target without a slash", head("GET mcp HTTP/1.1\r\nHost: h"), 400},
        {"authority-form target", head("GET 127.0.0.1:3927 HTTP/1.1\r\nHost: h"), 400},
        {"absolute-form without authority", head("GET http:///mcp HTTP/1.1\r\nHost: h"), 400},
        {"fragment in the target", head("GET /mcp#x HTTP/1.1\r\nHost: h"), 400},
        {"raw UTF-8 in the target", head("GET /m\xc3\xa9 HTTP/1.1\r\nHost: h"), 400},
        {"invalid UTF-8 in a field", head("GET /mcp HTTP/1.1\r\nHost: h\r\nX: \xff"), 400},
        // Line ends and control characters, refused before the head is complete.
        {"bare LF line ends", "POST /mcp HTTP/1.1\nHost: x\n", 400},
        {"bare CR inside a line", "POST /mcp HTTP/1.1\rHost: x", 400},
        {"NUL in a field value", std::string("POST /mcp HTTP/1.1\r\nHost: a") + '\0', 400},
        {"NUL in a field value (complete)", head(std::string("GET /mcp HTTP/1.1\r\nHost: a") + '\0' + "b"), 400},
        {"escape in a field value", head("GET /mcp HTTP/1.1\r\nHost: h\r\nX: \x1b[2J"), 400},
        // Fields.
        {"no Host in HTTP/1.1", head("GET /mcp HTTP/1.1"), 400},
        {"two Hosts", head("GET /mcp HTTP/1.1\r\nHost: a\r\nHost: b"), 400},
        {"header without colon", head("GET /mcp HTTP/1.1\r\nHost: h\r\nbroken"), 400},
        {"space before the colon", head("GET /mcp HTTP/1.1\r\nHost : h"), 400},
        {"empty field name", head("GET /mcp HTTP/1.1\r\nHost: h\r\n: x"), 400},
        {"obsolete line folding", post("X-A: one\r\n two"), 400},
        {"folding with a tab", post("X-A: one\r\n\ttwo"), 400},
        {"two Authorization headers", post("Authorization: Bearer a\r\nAuthorization: Bearer b"), 400},
        // Body framing.
        {"two equal Content-Lengths", post("Content-Length: 2\r\nContent-Length: 2") + "{}", 400},
        {"two different Content-Lengths", post("Content-Length: 2\r\nContent-Length: 40") + "{}", 400},
        {"a list as length", post("Content-Length: 2, 2") + "{}", 400},
        {"plus sign", post("Content-Length: +2") + "{}", 400},
        {"minus sign", post("Content-Length: -5"), 400},
        {"hex length", post("Content-Length: 0x5"), 400},
        {"empty length", post("Content-Length:"), 400},
        {"length with inner space", post("Content-Length: 1 0"), 400},
        {"length of 1 MiB + 1", post("Content-Length: 1048577"), 413},
        {"length that wraps 64 bits to 40", post("Content-Length: 18446744073709551656"), 413},
        {"length of twenty nines", post("Content-Length: 99999999999999999999"), 413},
        {"chunked", post("Transfer-Encoding: chunked"), 501},
        {"gzip", post("Transfer-Encoding: gzip"), 501},
        {"identity", post("Transfer-Encoding: identity"), 501},
        {"transfer coding with a length", post("Transfer-Encoding: chunked\r\nContent-Length: 3") + "abc", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Both ways of returning count as failures. Waiting is wrong too: the bare LF case has
            // no terminator, yet must be refused now instead of holding out for more bytes.
            auto parsed = HTTPParse::parse(c.buffer);
            ADD_FAILURE() << (parsed ? "framed" : "waiting for more");
        } catch (const HTTPParseError& error) {
            EXPECT_EQ(error.status(), c.status) << error.what();
        }
    }
}

TEST(HTTPParse, ReadsMethodPathHeadersAndBody)
{
    // The body is 10 bytes long, and the trailing AB stands for the start of whatever follows on
    // the connection. The mixed-case names and the padding around the Authorization value check
    // that names are looked up in lower case and values are trimmed.
    const std::string buffer = "POST /mcp?x=1&y HTTP/1.1\r\nHost: h\r\nAuthorization:  Bearer abc \t\r\nAccept: a/b\r\n"
                               "accept: c/d\r\nContent-Length: 10\r\n\r\n0123456789AB";
    auto parsed = HTTPParse::parse(buffer);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->request.method, "POST");
    EXPECT_EQ(parsed->request.path, "/mcp");
    EXPECT_EQ(parsed->request.headers.at("authorization"), "Bearer abc");
    // A repeated list field is one list.
    EXPECT_EQ(parsed->request.headers.at("accept"), "a/b, c/d");
    EXPECT_EQ(parsed->request.body, "0123456789");
    // The two bytes past the body are not consumed, so a caller can tell where this request ends.
    EXPECT_EQ(parsed->consumed, buffer.size() - 2);

    // A NUL in the body is the body's business, not the framing's.
    const std::string nul = post("Content-Length: 3") + std::string("{}\0", 3);
    parsed = HTTPParse::parse(nul);
    ASSERT_TRUE(parsed);
    // The body was built with an explicit length of 3. From a plain literal the string would stop
    // at the zero byte, leaving two bytes of three and a parser still waiting.
    EXPECT_EQ(parsed->request.body.size(), 3u);
}

TEST(HTTPParse, TakesThePathOfOriginAndAbsoluteFormTargets)
{
    // The path ends at the first question mark, so /a?b?c gives /a. An absolute target loses its
    // scheme and authority, and becomes / when no path follows them.
    const std::pair<std::string, std::string> cases[] = {
        {"/mcp", "/mcp"},
        {"/mcp?query", "/mcp"},
        {"/a?b?c", "/a"},
        {"http://127.0.0.1:3927/mcp", "/mcp"},
        {"HTTP://localhost/mcp?x=1", "/mcp"},
        {"https://[::1]:3927/mcp", "/mcp"},
        {"http://127.0.0.1:3927", "/"},
        {"http://127.0.0.1:3927?x", "/"},
    };
    for (const auto& [target, path] : cases) {
        auto parsed = HTTPParse::parse("GET " + target + " HTTP/1.1\r\nHost: h\r\n\r\n");
        ASSERT_TRUE(parsed) << target;
        EXPECT_EQ(parsed->request.path, path) << target;
    }
    // The asterisk is accepted with OPTIONS and kept as the path; the same target with GET is
    // refused.
    auto options = HTTPParse::parse("OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->request.path, "*");
    EXPECT_THROW(HTTPParse::parse("GET * HTTP/1.1\r\nHost: h\r\n\r\n"), HTTPParseError);
}

TEST(HTTPParse, BuildsResponses)
{
    // A status without a known phrase still gets a full status line, and a missing body is
    // announced as length 0.
    EXPECT_EQ(HTTPParse::response(418, {}, std::nullopt),
              "HTTP/1.1 418 Unknown\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The caller's Connection and Content-Length give way to the computed ones, whatever their
    // letter case: 9 becomes 2, the size of "hi". The other fields come out as A, then b, although
    // b was given first.
    EXPECT_EQ(HTTPParse::response(200, {{"b", "2"}, {"A", "1"}, {"Connection", "keep-alive"}, {"content-LENGTH", "9"}},
                                  std::string("hi")),
              "HTTP/1.1 200 OK\r\nA: 1\r\nb: 2\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    // An answer to HEAD: the length of the body it would have had, and no body.
    EXPECT_EQ(HTTPParse::response(405, {}, std::string("{}"), false),
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 2\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(HTTPParse::reason(503), "Service Unavailable");
    EXPECT_EQ(HTTPParse::reason(505), "HTTP Version Not Supported");
    EXPECT_EQ(HTTPParse::reason(431), "Request Header Fields Too Large");
}

} // namespace
} // namespace vellumo
