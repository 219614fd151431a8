/*
 * Tests the HTML page the program serves and the script put into it. injectNative writes the
 * token, version and port just before the end of the head, and the embedded page is checked for
 * the mark this needs. The route tests start a test server and use a client that adds no token,
 * checking headers, body and refusals on the page's paths, on unknown paths and on the schedule
 * queries.
 */
#include <gtest/gtest.h>

#include <regex>

#include "host/page.hpp"
#include "support/fs_helpers.hpp"
#include "support/test_server.hpp"

namespace kvn::test {
namespace {

TEST(InjectNative, GoesJustBeforeTheFirstHeadEnd) {
    // The token contains a quote to show that it is escaped; unescaped, it would end the
    // JavaScript string early.
    const std::string script =
        R"(<script>window.IC7_NATIVE={token:"ab\"c",version:"1.8.3",port:7301};</script>)";
    // The second page has two real head ends and an escaped one, and only the first real one gets
    // the script. A page without a head end comes back unchanged.
    struct Case {
        std::string page, expected;
    } cases[] = {
        {"<html><head><title>x</title></head><body></body></html>",
         "<html><head><title>x</title>" + script + "</head><body></body></html>"},
        {"<head></head><p>&lt;/head&gt;</p></head>", "<head>" + script + "</head><p>&lt;/head&gt;</p></head>"},
        {"<html><body>no head</body></html>", "<html><body>no head</body></html>"},
    };
    for (auto& c : cases) EXPECT_EQ(injectNative(c.page, "ab\"c", 7301), c.expected);
}

TEST(EmbeddedPage, IsTheBundledShell) {
    auto page = embeddedPage();
    // injectNative changes nothing in a page without this mark, so the page would be served
    // without its token.
    EXPECT_NE(page.find("</head>"), std::string_view::npos);
    EXPECT_NE(page.find("Disconnesso"), std::string_view::npos);
}

class PageRouteTest : public ::testing::Test {
protected:
    TempDir dir;
    // The server needs the folder and the client needs the server's port, so the order of these
    // three members matters.
    TestServer srv{dir.path()};
    httplib::Client plain{"127.0.0.1", srv.port()};
};

TEST_F(PageRouteTest, ServesThePageWithTheTokenOnBothPaths) {
    for (const char* path : {"/", "/index.html"}) {
        auto res = plain.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
        // The page has the token and port written into it, and a stored copy could outlive both.
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
        const std::string expected = "<script>window.IC7_NATIVE={token:\"" + std::string(kToken) +
                                     "\",version:\"1.8.3\",port:" + std::to_string(srv.port()) +
                                     "};</script></head>";
        auto at = res->body.find("</head>");
        ASSERT_NE(at, std::string::npos);
        // The 7 is the length of "</head>", which expected includes. The script must start exactly
        // its own length before the first head end, with nothing in between.
        EXPECT_EQ(res->body.find("<script>window.IC7_NATIVE="), at - (expected.size() - 7)) << path;
        EXPECT_NE(res->body.find(expected), std::string::npos) << path;
    }
}

TEST_F(PageRouteTest, OtherPathsAndForeignHosts) {
    struct Case {
        std::string path;
        // A Host given here replaces the one the client would send. An unrelated name and
        // localhost with port 1, which isn't the served port, both get 403, while an unknown path
        // with the normal host gets 404.
        httplib::Headers headers;
        int status;
        std::string body;
    } cases[] = {
        {"/other", {}, 404, "404 page not found\n"},
        {"/api/unknown", {}, 404, "404 page not found\n"},
        {"/index.htm", {}, 404, "404 page not found\n"},
        {"/", {{"Host", "evil.example"}}, 403, "forbidden\n"},
        {"/", {{"Host", "localhost:1"}}, 403, "forbidden\n"},
    };
    for (auto& c : cases) {
        auto res = plain.Get(c.path, c.headers);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        EXPECT_EQ(res->body, c.body) << c.path;
    }
}

TEST_F(PageRouteTest, ScheduleQueriesSkipEveryCheck) {
    for (const char* query : {"api=numbers", "api=onair", "api=broadcast"}) {
        for (const char* path : {"/", "/anything/at/all"}) {
            // Foreign host, no token and an arbitrary path: the query alone decides the answer.
            auto res = plain.Get(std::string(path) + "?" + query, {{"Host", "evil.example"}});
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200) << path << "?" << query;
            EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
            // The status is 200 even though the body reports an error, so a caller must look at
            // the error field.
            EXPECT_EQ(nlohmann::json::parse(res->body)["error"], kNotYetAvailable);
        }
    }
}

}  // namespace
}  // namespace kvn::test
