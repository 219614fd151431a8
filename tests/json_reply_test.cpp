/*
 * Pins the exact bytes of JSON and text replies and the way Hub hands events to subscribers.
 * encodeJSON makes the compact text, writeJSON and writeText fill HTTP responses, and
 * Hub::sendJSON queues the same compact form as an event. Each subscriber has a bounded queue of
 * its own, filled by send and emptied by tryPop.
 */
#include <gtest/gtest.h>

#include "host/hub.hpp"
#include "host/json_reply.hpp"

namespace kvn {
namespace {

TEST(EncodeJSON, EscapesMarkupAndSortsAdHocMembers) {
    // nlohmann::json keeps members sorted by key, so alpha comes out first although zeta was given
    // first.
    nlohmann::json v{{"zeta", "<b>&</b>"}, {"alpha", 1}, {"mid", {{"y", true}, {"x", nullptr}}}};
    EXPECT_EQ(encodeJSON(v),
              R"({"alpha":1,"mid":{"x":null,"y":true},"zeta":"\u003cb\u003e\u0026\u003c/b\u003e"})");
}

TEST(EncodeJSON, FixedRecordsKeepTheirOrder) {
    nlohmann::ordered_json v;
    v["port"] = "COM3";
    v["name"] = "IC-7300";
    v["radio"] = true;
    EXPECT_EQ(encodeJSON(v), R"({"port":"COM3","name":"IC-7300","radio":true})");
}

TEST(EncodeJSON, InvalidUtf8IsReplacedNotFatal) {
    // The literal is split because b directly after the ff escape would be read as another hex
    // digit. The bad byte becomes U+FFFD, bytes EF BF BD.
    nlohmann::json v{{"msg", std::string("a\xff" "b")}};
    EXPECT_EQ(encodeJSON(v), "{\"msg\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(WriteJSON, SetsHeadersStatusAndTrailingLineFeed) {
    httplib::Response res;
    // Preset to show that writeJSON sets the status itself.
    res.status = 500;
    writeJSON(res, nlohmann::json{{"ok", true}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "{\"ok\":true}\n");
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store");
}

TEST(WriteText, PlainTextErrors) {
    httplib::Response res;
    writeText(res, 403, "forbidden");
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(res.body, "forbidden\n");
    EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(res.get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST(Hub, FramesEventsAndSendsCompactJSON) {
    Hub hub;
    hub.send("f", "no one listens");  // no stream: returns at once, event lost
    auto q = hub.subscribe();
    hub.sendJSON("status", {{"msg", "Porta <COM3>"}, {"error", true}});
    EXPECT_EQ(q->tryPop(), "event: status\ndata: {\"error\":true,\"msg\":\"Porta \\u003cCOM3\\u003e\"}\n\n");
    EXPECT_EQ(q->tryPop(), std::nullopt);
    hub.unsubscribe(q);
    EXPECT_EQ(hub.streamCount(), 0u);
}

TEST(Hub, FullQueueLosesOnlyItsOwnEvents) {
    Hub hub;
    auto slow = hub.subscribe();
    auto fast = hub.subscribe();
    for (int i = 0; i < 10000; ++i) {
        hub.send("f", std::to_string(i));
        // fast is emptied after each send, so it never fills, while slow is not read until the
        // loop is over.
        fast->tryPop();
    }
    EXPECT_EQ(slow->size(), Hub::kQueueCapacity);
    EXPECT_EQ(slow->tryPop(), Hub::frame("f", "0"));  // the oldest kept, the overflow dropped
    EXPECT_EQ(fast->size(), 0u);
}

}  // namespace
}  // namespace kvn
