/*
 * Posts malformed, oversized or untimely bodies to the radio routes of a running test server. No
 * radio is connected in any of the cases. Each answer must be a normal HTTP 200 whose JSON body
 * matches to the byte, with failures told by the ok and error fields instead of the status code.
 */
#include <gtest/gtest.h>

#include "support/fs_helpers.hpp"
#include "support/test_server.hpp"

namespace kvn::test {
namespace {

// Whatever the page (or anything with the token) posts, the radio routes
// answer in their own terms and never fail the request.
TEST(RadioRoutes, BadBodies) {
    TempDir dir;
    TestServer srv(dir.path());
    ScopedEnv noPorts("KVN_EXTRA_PORTS", "");
    auto c = srv.client();
    // The three connect cases share one answer because an unusable body counts as no choice at
    // all. The oversized one does name LAN, yet the reply is that of the serial search. For
    // frames, sent is 0 without a radio and that is not an error.
    struct Case {
        std::string what, path, body, expected;
    } cases[] = {
        {"connect with a body that is not JSON", "/api/connect", "{\"port\":", R"({"error":"nessuna porta COM trovata: collega il cavo USB della radio","ok":false})"},
        {"connect with fields of the wrong type", "/api/connect", R"({"port":7,"baud":"x","addr":[],"model":1})", R"({"error":"nessuna porta COM trovata: collega il cavo USB della radio","ok":false})"},
        {"connect body past its limit", "/api/connect", "{\"pad\":\"" + std::string(10000, 'a') + "\",\"port\":\"LAN\"}", R"({"error":"nessuna porta COM trovata: collega il cavo USB della radio","ok":false})"},
        {"frames without a radio", "/api/tx", "FEFE94E003FD\nFEFE94", R"({"ok":true,"sent":0})"},
        {"a megabyte of noise", "/api/tx", std::string(1 << 20, '\xfe'), R"({"ok":true,"sent":0})"},
        {"power with garbage", "/api/power", "\x01\x02", R"({"error":"radio non connessa","ok":false})"},
        {"hamlib settings that are not an object", "/api/hamlib/config", "[1,2]", R"({"error":"configurazione Hamlib non valida: serve un oggetto JSON","ok":false})"},
        {"disconnect without a radio", "/api/disconnect", "", R"({"ok":true})"},
    };
    for (auto& k : cases) {
        auto res = c.Post(k.path, k.body, "text/plain");
        // Without a response there is nothing to dereference below, so this stops the test. The
        // routes end their JSON with a newline.
        ASSERT_TRUE(res) << k.what;
        EXPECT_EQ(res->status, 200) << k.what;
        EXPECT_EQ(res->body, k.expected + "\n") << k.what;
    }
}

}  // namespace
}  // namespace kvn::test
