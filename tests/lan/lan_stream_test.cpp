/*
 * Tests LanStream against a hand-driven UDP peer on the loopback address. Peer::receive()
 * remembers who sent the datagram and send() answers that address, so a peer must receive before
 * it can send. started() runs the peer's half of the handshake on a thread while start() runs on
 * the caller's, and the tests then feed packets and inspect what comes back. In these packets the
 * type is at offset 4 and the sequence number at offset 6, both little-endian 16-bit.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lan/lan_stream.hpp"
#include "lan/packets.hpp"

#include <thread>

namespace kvn::test {
namespace {

using namespace kvn::lan;
using namespace std::chrono_literals;

// The radio's end of one stream, driven by hand.
class Peer {
public:
    Peer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Binding to port 0 let the system choose a free port; getsockname tells which.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Peer() { ::close(fd_); }
    std::optional<Bytes> receive(int ms = 500) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return std::nullopt;
        Bytes b(2048);
        socklen_t len = sizeof from_;
        auto n = ::recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from_), &len);
        b.resize(static_cast<std::size_t>(n));
        return b;
    }
    void send(const Bytes& b) { ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_); }
    // Answers the handshake of `s`, started in another task.
    void handshake() {
        // Four datagrams are expected; the first, type 3, is answered with type 4 and the third,
        // type 6, with type 6. The other two are only taken off the socket.
        for (int i = 0; i < 4; ++i) {
            auto p = receive();
            ASSERT_TRUE(p);
            auto type = get16le(*p, 4);
            if (type == 3 && i == 0) send(packet(16, 4, 0, 0xCAFE0001, 0));
            if (type == 6 && i == 2) send(packet(16, 6, 1, 0xCAFE0001, 0));
        }
    }
    std::uint16_t port;

private:
    int fd_;
    sockaddr_in from_{};
};

// A stream to `peer` with the handshake done; null when it failed.
std::unique_ptr<LanStream> started(Peer& peer, const char* name) {
    auto dialled = LanStream::dial(name, "127.0.0.1", peer.port);
    if (!dialled) return nullptr;
    // start() waits for the radio's answers, so they have to come from another thread, joined
    // before peer can go away.
    std::thread radio([&] { peer.handshake(); });
    bool ok = static_cast<bool>((*dialled)->start());
    radio.join();
    return ok ? std::move(*dialled) : nullptr;
}

TEST(LanStream, CloseBeforeTheRadioAnsweredSendsNoDisconnect) {
    Peer peer;
    auto s = LanStream::dial("controllo", "127.0.0.1", peer.port);
    ASSERT_TRUE(s);
    (*s)->close();
    EXPECT_FALSE(peer.receive(200));
}

TEST(LanStream, HandshakeRetransmissionAndPings) {
    Peer peer;
    auto stream = started(peer, "CI-V");
    ASSERT_TRUE(stream);
    auto& s = *stream;
    EXPECT_EQ(s.remoteSID, 0xCAFE0001u);

    Bytes data = packet(20, 0, 0, s.localSID, s.remoteSID);
    data[16] = 0x42;
    ASSERT_TRUE(s.sendTracked(data));
    auto sent = peer.receive();
    ASSERT_TRUE(sent);
    EXPECT_EQ(get16le(*sent, 6), 1);

    // Range FFFE-0001 wraps: three numbers never sent get idle packets;
    // the second pair asks for 0001 alone.
    Bytes ask = packet(24, 1, 0, 0xCAFE0001, s.localSID);
    put16le(ask, 16, 0xFFFE);
    put16le(ask, 18, 0x0001);
    put16le(ask, 20, 0x0001);
    put16le(ask, 22, 0x0001);
    peer.send(ask);
    std::vector<std::pair<std::uint16_t, std::size_t>> got;
    for (int i = 0; i < 5; ++i) {
        auto p = peer.receive();
        ASSERT_TRUE(p);
        got.emplace_back(get16le(*p, 6), p->size());
    }
    // Sixteen bytes is an idle packet, 20 the stored one: FFFE, FFFF and 0000 were never sent,
    // while 0001 is resent once for each range.
    EXPECT_EQ(got, (std::vector<std::pair<std::uint16_t, std::size_t>>{{0xFFFE, 16}, {0xFFFF, 16}, {0, 16}, {1, 20}, {1, 20}}));

    Bytes ping = packet(21, 7, 9, 0xCAFE0001, s.localSID);
    ping[17] = 0xAB;
    peer.send(ping);
    EXPECT_FALSE(peer.receive(300)) << "no answer before the keepalive runs";
    s.keepalive(1, false);
    peer.send(ping);
    bool answered = false;
    // The running keepalive may send packets of its own, so up to four are searched for the ping's
    // answer: flag 1, with the ping's AB byte and number 9 copied back.
    for (int i = 0; i < 4 && !answered; ++i) {
        auto p = peer.receive();
        answered = p && p->size() == 21 && (*p)[16] == 1 && (*p)[17] == 0xAB && get16le(*p, 6) == 9;
    }
    EXPECT_TRUE(answered);
    s.close();
}

TEST(LanStream, NumbersOlderThanThreeSecondsAreAnsweredWithIdle) {
    Peer peer;
    auto stream = started(peer, "controllo");
    ASSERT_TRUE(stream);
    auto& s = *stream;
    ASSERT_TRUE(s.sendTracked(packet(20, 0, 0, s.localSID, s.remoteSID)));
    ASSERT_TRUE(peer.receive());
    std::this_thread::sleep_for(4s);
    peer.send(packet(16, 1, 1, 0xCAFE0001, s.localSID));
    auto p = peer.receive();
    ASSERT_TRUE(p);
    // The idle reply keeps the number asked for; 16 bytes instead of 20 shows that the packet
    // itself was not resent.
    EXPECT_EQ(p->size(), 16u);
    EXPECT_EQ(get16le(*p, 6), 1);
}

TEST(LanStream, AsksForMissingPacketsAndDropsRepeats) {
    Peer peer;
    auto stream = started(peer, "CI-V");
    ASSERT_TRUE(stream);
    auto& s = *stream;

    auto numbered = [&](std::uint16_t seq) {
        Bytes p = packet(22, 0, seq, 0xCAFE0001, s.localSID);
        // Carries the number in the payload as well, so delivery order can be read from readCh.
        p[16] = static_cast<std::uint8_t>(seq);
        return p;
    };
    peer.send(numbered(1));
    peer.send(numbered(4));  // 2 and 3 went missing
    auto ask = peer.receive();
    ASSERT_TRUE(ask);
    ASSERT_EQ(ask->size(), 24u);
    EXPECT_EQ(get16le(*ask, 4), 1);
    EXPECT_EQ(get16le(*ask, 16), 2);
    EXPECT_EQ(get16le(*ask, 18), 3);

    peer.send(numbered(3));
    peer.send(numbered(4));  // a repeat
    peer.send(numbered(2));
    std::vector<int> delivered;
    while (auto p = s.readCh.popFor(300ms)) delivered.push_back((*p)[16]);
    // Packets are handed over as they arrive, not in sequence: 4 stays ahead of the late 3 and 2,
    // and its repeat is dropped.
    EXPECT_EQ(delivered, (std::vector<int>{1, 4, 3, 2}));
    s.close();
}

TEST(LanStream, SilentRadio) {
    Peer peer;
    auto s = LanStream::dial("audio", "127.0.0.1", peer.port);
    ASSERT_TRUE(s);
    // The peer's socket is open but never replies, so this failure comes from silence rather than
    // a closed port.
    auto r = (*s)->start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, "audio: la radio non risponde");
}

}  // namespace
}  // namespace kvn::test
