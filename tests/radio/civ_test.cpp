/*
 * Tests the helpers for CI-V frames on fixed input: reading frames from lines of hexadecimal text,
 * splitting a byte stream into frames, building the wake-up sequence that powers a radio on, and
 * converting between bytes and hexadecimal.
 */
#include <gtest/gtest.h>

#include "radio/civ.hpp"

namespace kvn {
namespace {

TEST(ParseFrameLines, Cases) {
    // A bad line is skipped without affecting the others: in the first row FEFE94 is dropped and
    // the frame before it is kept. Case and blanks are evened out, so the frames are compared in
    // lower case.
    struct Case {
        std::string what, body;
        std::vector<std::string> frames;
    } cases[] = {
        {"blanks between bytes, and a 3-byte line", "FE FE 94 E0 03 FD\nFEFE94", {"fefe94e003fd"}},
        {"CR LF line ends and empty lines", "fefe94e003fd\r\n\r\n\nfefe94e004fd\r\n", {"fefe94e003fd", "fefe94e004fd"}},
        {"too short: 4 bytes", "fefe94fd", {}},
        {"must start with FE and end with FD", "fe94e003fd00\n00fe94e003fd", {}},
        {"not hexadecimal, odd length", "fefe94e0xxfd\nfefe94e003f", {}},
        {"no final line feed", "fefe94e003fd", {"fefe94e003fd"}},
        {"empty body", "", {}},
    };
    for (auto& c : cases) {
        std::vector<std::string> got;
        for (auto& f : parseFrameLines(c.body)) got.push_back(toHexLower(f));
        EXPECT_EQ(got, c.frames) << c.what;
    }
}

TEST(FrameSplitter, NoiseBurstIsDroppedAndTheNextFrameArrivesAlone) {
    FrameSplitter s(2048);
    std::vector<std::string> frames;
    auto collect = [&](std::span<const std::uint8_t> f) { frames.push_back(toHexLower(f)); };
    s.feed(Bytes{0x00, 0xFE, 0xFE, 0xE0, 0x94, 0xFD}, collect);  // junk before the preamble stays
    // 3000 bytes without an FD exceed the 2048 given to the splitter, so they are thrown away.
    // Otherwise they would come out glued to the front of the next frame.
    s.feed(Bytes(3000, 0x55), collect);
    s.feed(*fromHex("fefee09403fd"), collect);
    EXPECT_EQ(frames, (std::vector<std::string>{"00fefee094fd", "fefee09403fd"}));
}

TEST(WakeUp, LengthBySpeedAndPowerOnFrames) {
    struct Case {
        int baud;
        // Number of FE bytes expected at this speed: the faster the line, the more are sent.
        std::size_t fe;
    } cases[] = {{115200, 150}, {57600, 100}, {38400, 100}, {19200, 50}, {9600, 25}, {4800, 25}};
    for (auto& c : cases) EXPECT_EQ(wakeUpLength(c.baud), c.fe) << c.baud;

    const std::uint8_t addrs[] = {0x94, 0xB6, 0x00};
    auto seq = wakeUpSequence(115200, addrs);
    // 150 FE for 115200 baud plus two 7-byte frames, 164 bytes in all. The address 0x00 adds no
    // frame.
    ASSERT_EQ(seq.size(), 150u + 7 + 7);
    EXPECT_EQ(toHexLower(std::span(seq).subspan(150)), "fefe94e01801fdfefeb6e01801fd");
}

TEST(Hex, RoundTripAndRejects) {
    EXPECT_EQ(toHexLower(*fromHex("FEfe94E0")), "fefe94e0");
    EXPECT_FALSE(fromHex("f"));
    EXPECT_FALSE(fromHex("zz"));
    // Empty text is valid and gives zero bytes, unlike the odd length and the non-hexadecimal
    // letters above, which give no value.
    EXPECT_EQ(fromHex("")->size(), 0u);
}

}  // namespace
}  // namespace kvn
