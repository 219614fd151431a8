/*
 * Checks over HTTP which requests the server lets through to its handlers. get() sends the headers
 * a test gives it and adds no token, while srv.client() supplies what the guard asks for. A
 * refused request must end in a 403 plain-text reply with the handler not run. An accepted one
 * normally answers 200 with JSON, where a failure shows as ok false and an error text.
 */
#include <gtest/gtest.h>

#include "support/fs_helpers.hpp"
#include "support/test_server.hpp"

namespace kvn::test {
namespace {

class GuardTest : public ::testing::Test {
protected:
    // Declared before srv, which is built on its path, and so destroyed after the server is gone.
    TempDir dir;
    TestServer srv{dir.path()};

    httplib::Result get(const std::string& path, const httplib::Headers& headers) {
        // A Host entry in headers replaces the one httplib would add, which lets a test claim a
        // foreign host while still connecting to 127.0.0.1.
        httplib::Client c("127.0.0.1", srv.port());
        return c.Get(path, headers);
    }
};

TEST_F(GuardTest, HostOriginAndTokenCases) {
    const std::string p = std::to_string(srv.port());
    const std::string other = std::to_string(srv.port() + 1);
    const std::string tok = kToken;
    struct Case {
        std::string what, query;
        httplib::Headers headers;
        bool allowed;
    } cases[] = {
        {"token header, numeric host", "", {{"Host", "127.0.0.1:" + p}, {"X-IC7-Token", tok}}, true},
        {"token header, localhost", "", {{"Host", "localhost:" + p}, {"X-IC7-Token", tok}}, true},
        {"foreign host", "", {{"Host", "evil.example:" + p}, {"X-IC7-Token", tok}}, false},
        {"other port in host", "", {{"Host", "127.0.0.1:" + other}, {"X-IC7-Token", tok}}, false},
        {"own origin", "", {{"Host", "localhost:" + p}, {"Origin", "http://localhost:" + p}, {"X-IC7-Token", tok}}, true},
        {"origin names the other host form", "",
         {{"Host", "127.0.0.1:" + p}, {"Origin", "http://localhost:" + p}, {"X-IC7-Token", tok}}, false},
        {"foreign origin", "", {{"Host", "127.0.0.1:" + p}, {"Origin", "http://evil.example"}, {"X-IC7-Token", tok}}, false},
        {"https origin", "", {{"Host", "127.0.0.1:" + p}, {"Origin", "https://127.0.0.1:" + p}, {"X-IC7-Token", tok}}, false},
        {"token only in t", "?t=" + tok, {{"Host", "127.0.0.1:" + p}}, true},
        {"wrong header, right t", "?t=" + tok, {{"Host", "127.0.0.1:" + p}, {"X-IC7-Token", "deadbeef"}}, false},
        {"no token", "", {{"Host", "127.0.0.1:" + p}}, false},
        {"token prefix", "", {{"Host", "127.0.0.1:" + p}, {"X-IC7-Token", tok.substr(0, 31)}}, false},
        {"token in capitals", "", {{"Host", "127.0.0.1:" + p}, {"X-IC7-Token", "0123456789ABCDEF0123456789ABCDEF"}}, false},
    };
    for (auto& c : cases) {
        // The ping handler sets lastPing, so clearing it for each case shows whether this request
        // reached the handler.
        srv.host.lastPing = 0;
        auto res = get("/api/ping" + c.query, c.headers);
        ASSERT_TRUE(res) << c.what;
        if (c.allowed) {
            EXPECT_EQ(res->status, 200) << c.what;
            EXPECT_EQ(res->body, "{\"ok\":true}\n") << c.what;
            EXPECT_NE(srv.host.lastPing, 0) << c.what;
        } else {
            EXPECT_EQ(res->status, 403) << c.what;
            EXPECT_EQ(res->body, "forbidden\n") << c.what;
            EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8") << c.what;
            EXPECT_EQ(srv.host.lastPing, 0) << c.what << ": the handler must not run";
        }
    }
}

// Every guarded route of the table, including those whose services come
// later, refuses a request without the token and answers JSON with it.
TEST_F(GuardTest, WholeRouteTableIsGuarded) {
    // /api/hello needs no token and /api/quit would end the host during the loop, so neither can
    // stand here.
    const char* const guarded[] = {
        "/api/ports",          "/api/connect",          "/api/disconnect",     "/api/power",
        "/api/tx",             "/api/hamlib/models",    "/api/logbook/config", "/api/hamqth/config",
        "/api/hamqth/lookup",  "/api/geocode",          "/api/logbook/qso",    "/api/logbook/ifaces",
        "/api/logbook/file",   "/api/hamlib/config",    "/api/translate",      "/api/ads/list",
        "/api/ads/img",        "/api/ads/click",        "/api/ads/imp",        "/api/psk/config",
        "/api/psk/spots",      "/api/lan/audio",        "/api/lan/tx",         "/api/whisper/status",
        "/api/whisper/install", "/api/whisper/transcribe", "/api/ping",        "/api/donate",
    };
    ScopedEnv noBrowser("KVN_BROWSER", "none");  // the donation route opens a page
    const httplib::Headers host{{"Host", srv.hostHeader()}};
    for (const char* path : guarded) {
        // Only Host is given, and it is valid, so the missing token is the one reason left for the
        // 403.
        auto refused = get(path, host);
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 403) << path;

        auto c = srv.client();
        auto res = c.Post(path, "{}", "application/json");
        ASSERT_TRUE(res) << path;
        if (std::string(path) == "/api/lan/audio") {  // a stream, or plain text without a network radio
            EXPECT_EQ(res->status, 503);
            EXPECT_EQ(res->body, "nessun collegamento di rete\n");
            continue;
        }
        // Even a failed operation answers 200; the outcome is in the body.
        EXPECT_EQ(res->status, 200) << path;
        auto body = nlohmann::json::parse(res->body);
        EXPECT_TRUE(body.contains("ok") || body.contains("ports")) << path << ": " << res->body;
        // body is not const, so [] on a missing ok adds a null, which is not equal to false; an
        // answer that has only ports therefore skips the error check.
        if (body["ok"] == false) {
            EXPECT_FALSE(body["error"].get<std::string>().empty()) << path;
        }
    }
}

TEST_F(GuardTest, HelloAnswersWithoutTokenOnAnyMethod) {
    httplib::Client c("127.0.0.1", srv.port());
    for (const std::string method : {"GET", "POST"}) {
        auto res = method == "GET" ? c.Get("/api/hello") : c.Post("/api/hello", "x", "text/plain");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        auto body = nlohmann::json::parse(res->body);
        EXPECT_EQ(body["app"], "Korvane-Tarvik");
        EXPECT_EQ(body["version"], "1.8.3");
        EXPECT_TRUE(body["author"].is_string());
    }
}

TEST_F(GuardTest, DonateNamesThePage) {
    ScopedEnv noBrowser("KVN_BROWSER", "none");
    auto c = srv.client();
    auto res = c.Get("/api/donate");
    ASSERT_TRUE(res);
    auto body = nlohmann::json::parse(res->body);
    EXPECT_EQ(body["ok"], true);
    EXPECT_TRUE(body["url"].get<std::string>().starts_with("https://"));
}

TEST_F(GuardTest, QuitRequestQuitsAfterReplying) {
    auto c = srv.client();
    auto res = c.Post("/api/quit", "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "{\"ok\":true}\n");
    // The reply must reach the client before the quit starts, so the channel is still open at this
    // point and closes within 2 s.
    EXPECT_FALSE(srv.host.quitCh.isClosed());
    EXPECT_TRUE(srv.host.quitCh.waitFor(std::chrono::seconds(2)));
}

}  // namespace
}  // namespace kvn::test
