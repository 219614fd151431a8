// The radio's end of a network stream and the credential encoding, byte for
// byte on a manual clock.
#include <gtest/gtest.h>

#include "civ_helpers.hpp"
#include "lan_stream.hpp"
#include "lan_wire.hpp"

namespace rigsim::test {
namespace {

using namespace lan;
using namespace std::chrono_literals;

TEST(Credentials, WhatTheControllerEncodesTheRadioDecodes) {
    const Bytes abc = encodeCredential("abc");
    EXPECT_EQ(hexOf(std::span(abc).first(3)), "38 2E 40");
    for (const std::string text : {"abc", "op", "w1aw-remote~_16c", "~~~~~~~~~~~~~~~~", "  spaces  ", "P@$$w0rd!{}|"})
        EXPECT_EQ(decodeCredential(encodeCredential(text)), text) << text;
    // The input has 17 characters, so the last exclamation mark is cut off.
    EXPECT_EQ(decodeCredential(encodeCredential("seventeen chars!!")), "seventeen chars!") << "16 bytes travel";
    // 38 2E are the first two bytes of the encoded "abc". A bad third byte must not pass as the
    // end of the text "ab".
    EXPECT_NE(decodeCredential(hex("38 2E 01")), "ab") << "a byte the table never makes";
}

// The controller's end without a socket. 0001D000 is its own id and 0001C351 the radio's. send()
// returns the packet if the stream passes it on, and `replies` holds just what that last packet
// caused.
struct Peer {
    ManualClock clock;
    RadioStream stream{0x0001C351, clock};
    std::vector<Bytes> replies;

    std::optional<Bytes> send(const Bytes& p) {
        replies.clear();
        return stream.receive(p, replies);
    }
    Bytes from(std::size_t length, std::uint16_t t, std::uint16_t seq = 0) { return packet(length, t, seq, 0x0001D000, 0x0001C351); }
    // The handshake that the tests of numbered packets need first; its replies are thrown away by
    // the next send().
    void open() {
        send(from(16, type::AreYouThere));
        send(from(16, type::Ready, 1));
    }
};

TEST(RadioStream, HandshakePingsAndReady) {
    Peer peer;
    EXPECT_FALSE(peer.send(peer.from(21, type::Ping, 5)));
    EXPECT_TRUE(peer.replies.empty()) << "no ping answered before are-you-there";
    peer.send(peer.from(16, type::AreYouThere));
    ASSERT_EQ(peer.replies.size(), 1u);
    // Length, type and number are little-endian; the two ids are big-endian, the sender's first,
    // so a reply shows them swapped.
    EXPECT_EQ(hexOf(peer.replies[0]), "10 00 00 00 04 00 00 00 00 01 C3 51 00 01 D0 00");
    peer.send(peer.from(16, type::Ready, 1));
    EXPECT_EQ(hexOf(peer.replies.at(0)), "10 00 00 00 06 00 01 00 00 01 C3 51 00 01 D0 00");
    Bytes ping = peer.from(21, type::Ping, 9);
    ping[17] = 0xAA, ping[20] = 0x06;
    peer.send(ping);
    // Behind the length: type 07, number 9 as in the request, both ids, 01 for a reply, then the
    // four bytes AA 00 00 06 unchanged.
    EXPECT_EQ(hexOf(std::span(peer.replies.at(0)).subspan(4)), "07 00 09 00 00 01 C3 51 00 01 D0 00 01 AA 00 00 06");
}

TEST(RadioStream, ResendsKeptPacketsAcrossTheWrapAndIdlesForthOld) {
    Peer peer;
    peer.open();
    std::map<std::uint16_t, Bytes> sent;
    // 65536 numbers and one more, so 0001 is used twice and the range asked for below spans the
    // wrap with four packets.
    for (int i = 0; i < 65537; ++i) {  // numbers 1 .. FFFF, 0000, 0001
        Bytes p = peer.stream.track(peer.stream.header(17, type::Data));
        sent[seqOf(p)] = p;
    }
    Bytes range = peer.from(20, type::Retransmit);
    put16le(range, 16, 0xFFFE);
    put16le(range, 18, 0x0001);
    peer.send(range);
    ASSERT_EQ(peer.replies.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(peer.replies[i], sent[static_cast<std::uint16_t>(0xFFFE + i)]);

    // After four seconds the packet is no longer kept, though its number was sent.
    peer.clock.advance(4s);
    peer.send(peer.from(16, type::Retransmit, 0xFFFF));
    ASSERT_EQ(peer.replies.size(), 1u);
    EXPECT_EQ(hexOf(peer.replies[0]), "10 00 00 00 00 00 FF FF 00 01 C3 51 00 01 D0 00") << "an idle packet with the number";
}

TEST(RadioStream, AsksForMissingNumbersThenGivesUp) {
    struct Case {
        std::vector<std::uint16_t> arrive;
        std::vector<std::string> requests;  // at once
    };
    // One missing number goes into the header of a 16-byte request. A longer gap makes 24 bytes
    // (hex 18) with two pairs: 2 to 5 becomes 2-3 and 4-5, and FFFF to 0001 becomes FFFF-FFFF and
    // 0000-0001.
    for (const auto& c : {Case{{1, 3}, {"10 00 00 00 01 00 02 00"}},
                          Case{{1, 6}, {"18 00 00 00 01 00 00 00", "02 00 03 00 04 00 05 00"}},
                          Case{{0xFFFE, 0x0002}, {"18 00 00 00 01 00 00 00", "FF FF FF FF 00 00 01 00"}},
                          Case{{1, 2, 3}, {}}}) {
        Peer peer;
        peer.open();
        std::vector<Bytes> requests;
        for (auto n : c.arrive) {
            EXPECT_TRUE(peer.send(peer.from(16, type::Data, n)));
            requests.insert(requests.end(), peer.replies.begin(), peer.replies.end());
        }
        ASSERT_EQ(requests.size(), c.requests.empty() ? 0u : 1u);
        if (c.requests.empty()) continue;
        const auto text = hexOf(requests[0]);
        EXPECT_TRUE(text.starts_with(c.requests[0])) << text;
        if (c.requests.size() > 1) {
            EXPECT_TRUE(text.ends_with(c.requests[1])) << text;
        }
    }
    // Asked again twice at 200 ms intervals, then the number is lost for good;
    // a number seen before is never passed on twice.
    Peer peer;
    peer.open();
    peer.send(peer.from(16, type::Data, 1));
    peer.send(peer.from(16, type::Data, 3));
    // Starts at 1 for the request that packet 3 caused at once, which went to `replies`. The ten
    // steps run on past the last repeat, so one request too many would be counted.
    int asks = 1;
    for (int i = 0; i < 10; ++i) {
        peer.clock.advance(200ms);
        std::vector<Bytes> out;
        peer.stream.poll(out, false);
        for (const auto& p : out) asks += typeOf(p) == type::Retransmit;
    }
    EXPECT_EQ(asks, RadioStream::kMaxAsks);
    EXPECT_FALSE(peer.send(peer.from(16, type::Data, 3)));
    EXPECT_FALSE(peer.send(peer.from(16, type::Data, 2))) << "given up: a late copy is a stranger";
}

}  // namespace
}  // namespace rigsim::test
