/*
 * Drives a radio session through a scripted port, without a device. Frames passed to RadioLink go
 * through a queue to a writer, and bytes injected into the port come back as events on the hub,
 * where an event log collects them. The tests look at both ends: what was written to the port, and
 * which events appeared in which order. A session takes part in this once it has been made
 * current, while the address probe works on one that has not.
 */
#include <gtest/gtest.h>

#include <thread>

#include "radio/link.hpp"
#include "support/event_log.hpp"
#include "support/fake_port.hpp"
#include "support/fs_helpers.hpp"

namespace kvn::test {
namespace {

using namespace std::chrono_literals;

// Takes the conversion result without checking it, so it is meant for well-formed literals.
Bytes hexBytes(const std::string& hex) { return *fromHex(hex); }

// The port pointer is borrowed: the session owns the port, and makeSession points it at the newest
// one. Tests that look at the port after closing keep their own shared pointer to the session,
// which keeps the port alive.
class SessionTest : public ::testing::Test {
protected:
    TempDir dir;
    Hub hub;
    RadioLink link{hub, dir.path()};
    FakePort* port = nullptr;

    std::shared_ptr<Session> makeSession() {
        auto p = std::make_unique<FakePort>();
        port = p.get();
        return std::make_shared<Session>(std::move(p), "/dev/ttyUSB0", 115200);
    }
    std::shared_ptr<Session> startSession(std::uint8_t addr = 0x94) {
        auto s = makeSession();
        // The address is set before the session becomes current, because frames such as
        // transmitter off are addressed with it.
        s->addr = addr;
        link.makeCurrent(s);
        return s;
    }
};

// A radio at `addr` that answers 19 00 addressed to it or to 00, optionally
// echoing every frame first as a CI-V bus with echo on does.
void actAsRadio(FakePort& port, std::uint8_t addr, bool echo) {
    port.onWrite = [&port, addr, echo](const Bytes& f) {
        if (echo) port.radioSays(f);
        // Matches the 7-byte query FE FE to E0 19 00 FD. The answer carries the real address even
        // when the query went to 00, which is how a broadcast finds an unknown radio.
        if (f.size() == 7 && f[3] == 0xE0 && f[4] == 0x19 && (f[2] == addr || f[2] == 0x00))
            port.radioSays({0xFE, 0xFE, 0xE0, addr, 0x19, 0x00, addr, 0xFD});
    };
}

TEST_F(SessionTest, ProbeFindsTheAddressThatAnswers) {
    struct Case {
        std::string what;
        std::uint8_t radio;
        bool echo;
        std::vector<std::uint8_t> probed;
        int found;
    } cases[] = {
        {"B6 answers although 94 is probed first", 0xB6, false, {0x94, 0xB6, 0x00}, 0xB6},
        {"echo on: our own frames are not answers", 0x94, true, {0x94, 0xB6, 0x00}, 0x94},
        {"broadcast probe answered from the real address", 0x98, false, {0x00}, 0x98},
        {"nobody at the probed address", 0xA4, true, {0x94}, -1},
    };
    for (auto& c : cases) {
        // A new session and port for each case, so the list of written frames starts empty.
        auto s = makeSession();
        actAsRadio(*port, c.radio, c.echo);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(findRadio(*s, c.probed), c.found) << c.what;
        if (c.found < 0) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, 1200ms) << "two tries of 600 ms";
            // Every address is tried twice. Here one address gives two frames, and two waits of
            // 600 ms give the 1200 ms above. The echo of the query must not count as an answer.
            EXPECT_EQ(port->written().size(), 2 * c.probed.size());
        }
        EXPECT_EQ(port->written().front(), Bytes({0xFE, 0xFE, c.probed.front(), 0xE0, 0x19, 0x00, 0xFD}));
    }
}

TEST_F(SessionTest, ReadLoopForwardsWholeFramesOnly) {
    // The log is created before the session starts, so that no early event is missed.
    EventLog events(hub);
    auto s = startSession();
    port->radioSays(hexBytes("fefee094fd"));                // 5 bytes: too short
    port->radioSays(hexBytes("fefee0"));                    // a frame split over two reads
    port->radioSays(hexBytes("9403fd"));
    port->radioSays(Bytes(3000, 0x55));                     // garbage without FD is dropped
    // The trailing FE FE has to be kept until the next read completes it to fefee09400fd. At 6
    // bytes that frame is long enough, unlike the 5-byte one above.
    port->radioSays(hexBytes("fefee09414010128fdfefe"));    // a frame, and the start of the next
    port->radioSays(hexBytes("e09400fd"));
    auto got = events.waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "event: f\ndata: fefee09403fd\n\n");
    EXPECT_EQ(got[1], "event: f\ndata: fefee09414010128fd\n\n");
    EXPECT_EQ(got[2], "event: f\ndata: fefee09400fd\n\n");
    // Looks again after things have settled, to show that the short frame and the garbage produced
    // no late event.
    EXPECT_EQ(events.settle().size(), 3u);
}

TEST_F(SessionTest, CloseWritesTransmitterOffFirstThenReportsState) {
    EventLog events(hub);
    auto s = startSession(0x94);
    link.close("Disconnesso");
    EXPECT_TRUE(port->isClosed());
    auto w = port->written();
    // Exactly one frame is written before the port closes. It is 1C 00 with value 00, transmitter
    // off, so closing the link does not leave the radio transmitting.
    ASSERT_EQ(port->writesBeforeClose(), 1u);
    EXPECT_EQ(w.back(), hexBytes("fefe94e01c0000fd"));
    auto got = events.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "event: status\ndata: {\"msg\":\"Disconnesso\"}\n\n");
    EXPECT_EQ(got[1], "event: state\ndata: {\"connected\":false,\"version\":\"1.8.3\"}\n\n");
    EXPECT_EQ(link.current(), nullptr);
    // A second close must send neither its message nor another state event.
    link.close("again");  // no session: nothing happens
    EXPECT_EQ(events.settle().size(), 2u);
}

TEST_F(SessionTest, ReadErrorsEndTheSession) {
    struct Case {
        std::string what;
        std::vector<PortError> errors;
        bool ends;
    } cases[] = {
        {"three transient errors are retried", {{"x", EPROTO}, {"x", EPROTO}, {"x", EPROTO}}, false},
        {"the fourth in a row ends it", {{"x", EPROTO}, {"x", EPROTO}, {"x", EPROTO}, {"x", EPROTO}}, true},
        {"a vanished device ends it at once", {{"Input/output error", EIO}}, true},
    };
    for (auto& c : cases) {
        // A log per case, so that the events of an earlier session are not counted.
        EventLog events(hub);
        auto s = startSession();
        for (auto& e : c.errors) port->readFails(e);
        if (c.ends) {
            auto got = events.waitFor(2);
            ASSERT_EQ(got.size(), 2u) << c.what;
            EXPECT_EQ(got[0], "event: status\ndata: {\"msg\":\"Radio scollegata o porta in errore\"}\n\n");
            EXPECT_EQ(got[1], "event: state\ndata: {\"connected\":false,\"version\":\"1.8.3\"}\n\n");
            // Transmitter off is attempted even when the session ends because of read errors.
            EXPECT_EQ(port->written().back(), hexBytes("fefe94e01c0000fd"));
        } else {
            // Leaves time for the three errors to be read and retried before checking that the
            // session is still there.
            std::this_thread::sleep_for(600ms);
            EXPECT_NE(link.current(), nullptr) << c.what;
            link.close("");
        }
    }
}

TEST_F(SessionTest, WriteFailuresAreReportedAndTheSixthEndsTheSession) {
    EventLog events(hub);
    auto s = startSession();
    port->failWrites(PortError{"timeout di scrittura", ETIMEDOUT});
    // Sending succeeds because it just queues the frame. The failures surface later as events: six
    // error messages, then the reason for ending, then the disconnected state, eight in total.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(link.send(hexBytes("fefe94e003fd")));
    auto got = events.waitFor(8);
    ASSERT_EQ(got.size(), 8u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(got[i], "event: status\ndata: {\"error\":true,\"msg\":\"Scrittura sulla porta non riuscita\"}\n\n");
    EXPECT_EQ(got[6], "event: status\ndata: {\"msg\":\"La porta non accetta più dati\"}\n\n");
    EXPECT_NE(got[7].find("\"connected\":false"), std::string::npos);
}

TEST_F(SessionTest, FullQueueRefusesWithoutWaiting) {
    auto s = startSession();
    port->blockWrites(true);
    ASSERT_TRUE(link.send(hexBytes("fefe94e003fd")));  // taken by the blocked writer
    // The writer needs a moment to take the first frame out of the queue. Otherwise that frame
    // would still fill a place and the loop below would be refused one frame early.
    std::this_thread::sleep_for(100ms);
    for (std::size_t i = 0; i < Session::kQueueCapacity; ++i) ASSERT_TRUE(link.send(hexBytes("fefe94e003fd"))) << i;
    EXPECT_FALSE(link.send(hexBytes("fefe94e003fd")));
    // Releases the blocked writer before the fixture is torn down.
    port->blockWrites(false);
}

TEST_F(SessionTest, FramesGoOutInOrder) {
    auto s = startSession();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(link.send(Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x14, static_cast<std::uint8_t>(i), 0xFD}));
    // Writing happens on another thread, so this polls for up to two seconds, 100 times 20 ms.
    // Byte 5 of each frame holds its sequence number.
    for (int tries = 0; tries < 100 && port->written().size() < 100; ++tries) std::this_thread::sleep_for(20ms);
    auto w = port->written();
    ASSERT_EQ(w.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(w[i][5], i);
}

TEST_F(SessionTest, StateNamesTheLink) {
    // The address is reported as two uppercase hexadecimal digits without a prefix.
    auto s = startSession(0xB6);
    EXPECT_EQ(link.state().dump(),
              R"({"addr":"B6","baud":115200,"connected":true,"port":"/dev/ttyUSB0","version":"1.8.3"})");
}

}  // namespace
}  // namespace kvn::test
