#include "mcp/HTTPParse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vellumo {
namespace {

using Kind = HTTPParseError::Kind;

struct FramingCase {
    const char* name;
    std::string buffer;
    // Exactly one of: an error, incomplete (nothing), or a request.
    std::optional<Kind> error;
    bool complete = false;
};

std::string head(const std::string& lines) { return lines + "\r\n\r\n"; }

TEST(HTTPParse, FramesOrRefusesEachBuffer)
{
    const std::string bigHead = "POST /mcp HTTP/1.1\r\nx: " + std::string(16'384 - 23, 'a');
    ASSERT_EQ(bigHead.size(), 16'384u);
    const FramingCase cases[] = {
        {"empty buffer", "", std::nullopt, false},
        {"16384 bytes without terminator", std::string(16'384, 'a'), std::nullopt, false},
        {"16385 bytes without terminator", std::string(16'385, 'a'), Kind::headersTooLarge},
        {"bare LF head never completes", "POST /mcp HTTP/1.1\nhost: x\n\n", std::nullopt, false},
        {"bare LF head past the limit", "POST /mcp HTTP/1.1\n" + std::string(16'400, 'h') + "\n\n", Kind::headersTooLarge},
        {"head of exactly 16384 bytes", bigHead + "\r\n\r\n", std::nullopt, true},
        {"head of 16385 bytes", bigHead + "b\r\n\r\n", Kind::headersTooLarge},
        {"four pieces", head("GET /mcp HTTP/1.1 extra"), Kind::malformedRequestLine},
        {"two pieces", head("GET /mcp"), Kind::malformedRequestLine},
        {"no HTTP version", head("GET /mcp FTP/1.0"), Kind::malformedRequestLine},
        {"lower-case http", head("GET /mcp http/1.1"), Kind::malformedRequestLine},
        {"tab is no separator", head("GET\t/mcp HTTP/1.1"), Kind::malformedRequestLine},
        {"HTTP/2 accepted", head("GET /mcp HTTP/2"), std::nullopt, true},
        {"header without colon", head("GET /mcp HTTP/1.1\r\nbroken"), Kind::malformedRequestLine},
        {"invalid UTF-8 head", head("GET /m\xff HTTP/1.1"), Kind::malformedRequestLine},
        {"hex length", head("POST /mcp HTTP/1.1\r\nContent-Length: 0x5"), Kind::malformedRequestLine},
        {"negative length", head("POST /mcp HTTP/1.1\r\nContent-Length: -5"), Kind::malformedRequestLine},
        {"empty length", head("POST /mcp HTTP/1.1\r\nContent-Length:"), Kind::malformedRequestLine},
        {"length past 64 bits", head("POST /mcp HTTP/1.1\r\nContent-Length: 99999999999999999999"),
         Kind::malformedRequestLine},
        {"length of 1 MiB + 1", head("POST /mcp HTTP/1.1\r\nContent-Length: 1048577"), Kind::bodyTooLarge},
        {"length of 1 MiB waits for the body", head("POST /mcp HTTP/1.1\r\nContent-Length: 1048576"), std::nullopt,
         false},
        {"chunked in any case", head("POST /mcp HTTP/1.1\r\nTransfer-Encoding: gzip, ChUnKeD"),
         Kind::unsupportedTransferEncoding},
        {"chunked is checked before the length",
         head("POST /mcp HTTP/1.1\r\nContent-Length: x\r\nTransfer-Encoding: chunked"),
         Kind::unsupportedTransferEncoding},
        {"nine of ten body bytes", head("POST /mcp HTTP/1.1\r\nContent-Length: 10") + "123456789", std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error) {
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

TEST(HTTPParse, ErrorsCarryTheirStatus)
{
    EXPECT_EQ(HTTPParseError(Kind::malformedRequestLine).status(), 400);
    EXPECT_EQ(HTTPParseError(Kind::headersTooLarge).status(), 431);
    EXPECT_EQ(HTTPParseError(Kind::bodyTooLarge).status(), 413);
    EXPECT_EQ(HTTPParseError(Kind::unsupportedTransferEncoding).status(), 400);
}

TEST(HTTPParse, ReadsMethodPathHeadersAndBody)
{
    const std::string buffer = "post   /mcp?x=1&y   HTTP/1.1\r\nAuthorization:  Bearer abc \r\nX-Dup: one\r\n"
                               "x-dup: two\r\n\r\n folded: no\r\nContent-Length: +10\r\n\r\n0123456789AB";
    auto parsed = HTTPParse::parse(buffer);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->request.method, "POST");
    EXPECT_EQ(parsed->request.path, "/mcp");
    EXPECT_EQ(parsed->request.headers.at("authorization"), "Bearer abc");
    EXPECT_EQ(parsed->request.headers.at("x-dup"), "two");
    // Everything after the first blank line is body: the "folded" line was never a header.
    EXPECT_FALSE(parsed->request.headers.count("folded"));
    EXPECT_TRUE(parsed->request.body.empty());
    EXPECT_EQ(parsed->consumed, buffer.find("\r\n\r\n") + 4);

    const std::string withBody = "POST /mcp HTTP/1.1\r\nContent-Length: +10\r\n\r\n0123456789AB";
    parsed = HTTPParse::parse(withBody);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->request.body, "0123456789");
    EXPECT_EQ(parsed->consumed, withBody.find("\r\n\r\n") + 14);

    parsed = HTTPParse::parse("POST /mcp HTTP/1.1\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->request.body, "abc");
}

TEST(HTTPParse, PathIsTheFirstStretchWithoutQuestionMarks)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/mcp", "/mcp"}, {"/mcp?query", "/mcp"}, {"?x", "x"}, {"??", "??"}, {"/a?b?c", "/a"}};
    for (const auto& [target, path] : cases) {
        auto parsed = HTTPParse::parse("GET " + target + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(parsed) << target;
        EXPECT_EQ(parsed->request.path, path) << target;
    }
}

TEST(HTTPParse, BuildsResponses)
{
    EXPECT_EQ(HTTPParse::response(418, {}, std::nullopt),
              "HTTP/1.1 418 Unknown\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(HTTPParse::response(200, {{"b", "2"}, {"A", "1"}, {"Connection", "keep-alive"}, {"content-LENGTH", "9"}},
                                  std::string("hi")),
              "HTTP/1.1 200 OK\r\nA: 1\r\nb: 2\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    EXPECT_EQ(HTTPParse::reason(403), "Forbidden");
    EXPECT_EQ(HTTPParse::reason(415), "Unsupported Media Type");
    EXPECT_EQ(HTTPParse::reason(431), "Request Header Fields Too Large");
}

} // namespace
} // namespace vellumo
