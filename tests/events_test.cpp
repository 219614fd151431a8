/*
 * Runs a TestServer and reads its event stream over raw sockets, so the exact bytes on the wire
 * can be checked. openStream() sends the request, the server subscribes the connection to
 * host.hub, and what a test sends through the hub should appear in RawClient's received text.
 * Because subscribing happens on the server's side, tests wait for the hello event or poll
 * streamCount() before they rely on a stream being present.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/fs_helpers.hpp"
#include "support/raw_client.hpp"
#include "support/test_server.hpp"

namespace kvn::test {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        // cond has already been tried by now, so it runs at least once even with a zero limit, and
        // again after the last sleep.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class EventsTest : public ::testing::Test {
protected:
    TempDir dir;
    // Keepalives come every 300 ms here so the idle test can see one within its 2 s wait.
    TestServer srv{dir.path(), RouteOptions{.keepalive = 300ms}};

    std::unique_ptr<RawClient> openStream(int receiveBuffer = 0) {
        auto c = std::make_unique<RawClient>(srv.port(), receiveBuffer);
        c->sendText(eventStreamRequest(srv.port(), kToken));
        return c;
    }
};

TEST_F(EventsTest, NewStreamStartsWithHelloThenCarriesEvents) {
    auto c = openStream();
    ASSERT_TRUE(c->readUntil("event: hello\n", 3s));
    EXPECT_NE(c->received.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(c->received.find("Cache-Control: no-store"), std::string::npos);
    EXPECT_NE(c->received.find("X-Accel-Buffering: no"), std::string::npos);
    // The hello line can arrive before its data line, so the blank line that ends the event is
    // awaited too.
    ASSERT_TRUE(c->readUntil("\n\n", 1s));
    EXPECT_NE(c->received.find("event: hello\ndata: {\"connected\":false,\"version\":\"1.8.3\"}\n\n"),
              std::string::npos);

    srv.host.hub.send("f", "fefe94e0fd");
    srv.host.hub.sendJSON("status", {{"msg", "Radio collegata"}});
    ASSERT_TRUE(c->readUntil("Radio collegata", 3s));
    auto hello = c->received.find("event: hello");
    auto f = c->received.find("event: f\ndata: fefe94e0fd\n\n");
    auto status = c->received.find("event: status\ndata: {\"msg\":\"Radio collegata\"}\n\n");
    ASSERT_NE(f, std::string::npos);
    ASSERT_NE(status, std::string::npos);
    EXPECT_LT(hello, f);
    EXPECT_LT(f, status);
}

TEST_F(EventsTest, IdleStreamCarriesKeepalives) {
    auto c = openStream();
    ASSERT_TRUE(c->readUntil("event: hello", 3s));
    ASSERT_TRUE(c->readUntil(": keepalive\n\n", 2s));
}

TEST_F(EventsTest, SlowStreamLosesOnlyItsOwnEventsAndSendNeverBlocks) {
    // A client that never reads, with a small buffer so its connection fills.
    auto stalled = openStream(4096);
    auto healthy = openStream();
    ASSERT_TRUE(healthy->readUntil("event: hello", 3s));
    // stalled never reads its hello, so the stream count is the sign that both are subscribed
    // before sending begins.
    ASSERT_TRUE(waitFor([&] { return srv.host.hub.streamCount() == 2; }, 3s));

    const std::string payload(1000, 'a');  // 10 000 of these overflow any socket buffer
    const int kBursts = 20, kPerBurst = 500;
    for (int b = 0; b < kBursts; ++b) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerBurst; ++i) srv.host.hub.send("f", payload + std::to_string(b * kPerBurst + i));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "send waited on a stream";
        // Let the healthy page read its burst before the next one.
        std::string last = payload + std::to_string(b * kPerBurst + kPerBurst - 1) + "\n";
        // Each payload ends in its running number right after the letter a, so a499 cannot match
        // inside a1499.
        ASSERT_TRUE(healthy->readUntil(last, 10s)) << "burst " << b;
    }
    EXPECT_EQ(count(healthy->received, "event: f\n"), std::size_t(kBursts * kPerBurst));

    stalled->drain(500ms);
    // drain collects what had been buffered for the stalled client; fewer than 20 * 500 = 10000
    // events proves that some of its events were dropped.
    EXPECT_LT(count(stalled->received, "event: f\n"), std::size_t(kBursts * kPerBurst));
}

TEST_F(EventsTest, StreamEndsWhenTheClientLeavesOrTheProgramQuits) {
    auto leaving = openStream();
    auto staying = openStream();
    ASSERT_TRUE(leaving->readUntil("event: hello", 3s));
    ASSERT_TRUE(staying->readUntil("event: hello", 3s));
    ASSERT_EQ(srv.host.hub.streamCount(), 2u);

    leaving->close();
    EXPECT_TRUE(waitFor([&] { return srv.host.hub.streamCount() == 1; }, 3s));

    srv.host.quit("test");
    EXPECT_TRUE(waitFor([&] { return srv.host.hub.streamCount() == 0; }, 3s));
    // A zero-length chunk is how chunked encoding marks a complete body.
    EXPECT_TRUE(staying->readUntil("0\r\n\r\n", 3s)) << "the chunked stream is ended, not cut";
}

TEST_F(EventsTest, StreamNeedsTheToken) {
    RawClient c(srv.port());
    c.sendText("GET /api/events HTTP/1.1\r\nHost: " + srv.hostHeader() + "\r\n\r\n");
    ASSERT_TRUE(c.readUntil("forbidden", 3s));
    // rfind with position 0 can match only at the very start, so this tests the status line.
    EXPECT_EQ(c.received.rfind("HTTP/1.1 403", 0), 0u);
}

}  // namespace
}  // namespace kvn::test
