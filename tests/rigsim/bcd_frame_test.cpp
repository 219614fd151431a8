// Number coding and frame cutting.
#include <gtest/gtest.h>

#include "bcd.hpp"
#include "civ_helpers.hpp"
#include "frame.hpp"

namespace rigsim::test {
namespace {

// 14074000 written with ten digits is 00 14 07 40 00. The pairs are sent last one first, and
// leading zeros fill the five bytes.
TEST(Bcd, FrequencyIsLeastSignificantPairFirst) {
    EXPECT_EQ(hexOf(bcdLittle(14074000, 5)), "00 40 07 14 00");
    EXPECT_EQ(hexOf(bcdLittle(470000000, 5)), "00 00 00 70 04");
    EXPECT_EQ(parseBcdLittle(hex("00 40 07 14 00")), 14074000u);
}

// Here 128 becomes the four digits 0128 and goes out in reading order.
TEST(Bcd, LevelIsMostSignificantPairFirst) {
    EXPECT_EQ(hexOf(bcdBig(128, 2)), "01 28");
    EXPECT_EQ(hexOf(bcdBig(255, 2)), "02 55");
    EXPECT_EQ(parseBcdBig(hex("02 55")), 255u);
}

TEST(Bcd, NibblesAboveNineAreRejected) {
    // The bad digit sits in the low half, the high half, both halves, and a later byte after a
    // good one.
    for (const char* bad : {"0A", "A0", "FF", "01 2F"}) {
        EXPECT_FALSE(parseBcdBig(hex(bad))) << bad;
        EXPECT_FALSE(parseBcdLittle(hex(bad))) << bad;
    }
}

// One splitter takes all chunks in turn, so a frame begun in one chunk can end in the next, as
// with reads from a serial port.
std::vector<std::string> cut(const std::vector<std::string>& chunks) {
    FrameSplitter splitter;
    std::vector<std::string> out;
    for (const auto& chunk : chunks)
        for (const auto b : hex(chunk))
            if (auto f = splitter.push(b)) out.push_back(hexOf(std::vector<std::uint8_t>{f->to, f->from}) + " | " + hexOf(f->body));
    return out;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> frames;  // "to from | body"
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }


class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, CutsTheStreamIntoFrames) { EXPECT_EQ(cut(GetParam().chunks), GetParam().frames); }

// A frame needs two FE in a row and both address bytes, but its body may be empty. A new preamble
// discards the frame before it: in cut_short_by_new_frame the 05 00 is lost. An FC voids its frame
// up to the FD, and the next frame is read normally.
INSTANTIATE_TEST_SUITE_P(
    Frames, Splitting,
    ::testing::Values(
        SplitCase{"two_in_one_read", {"FE FE 94 E0 03 FD FE FE 94 E0 04 FD"}, {"94 E0 | 03", "94 E0 | 04"}},
        SplitCase{"one_across_reads", {"FE", "FE 94", "E0 05 00 40", "07 14 00 FD"}, {"94 E0 | 05 00 40 07 14 00"}},
        SplitCase{"leading_noise", {"00 12 FD 33 FE FE 94 E0 03 FD"}, {"94 E0 | 03"}},
        SplitCase{"long_preamble", {"FE FE FE FE FE 94 E0 18 01 FD"}, {"94 E0 | 18 01"}},
        SplitCase{"lone_fe_is_noise", {"FE 94 E0 03 FD FE FE 94 E0 04 FD"}, {"94 E0 | 04"}},
        SplitCase{"cut_short_by_new_frame", {"FE FE 94 E0 05 00 FE FE 94 E0 03 FD"}, {"94 E0 | 03"}},
        SplitCase{"jammed_frame_is_void", {"FE FE 94 E0 05 FC FD FE FE 94 E0 03 FD"}, {"94 E0 | 03"}},
        SplitCase{"without_command", {"FE FE 94 E0 FD"}, {"94 E0 | "}},
        SplitCase{"without_source", {"FE FE 94 FD FE FE FD"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Frame, RawKeepsTheBytesAsReceived) {
    FrameSplitter splitter;
    std::optional<Frame> frame;
    // Each push overwrites the last result, so the check below passes only if the final FD is what
    // completes the frame. The extra FE must survive in the raw bytes.
    for (auto b : hex("FE FE FE 94 E0 03 FD")) frame = splitter.push(b);
    ASSERT_TRUE(frame);
    EXPECT_EQ(hexOf(frame->raw), "FE FE FE 94 E0 03 FD");
}

TEST(Frame, OverlongFrameIsDropped) {
    FrameSplitter splitter;
    Bytes bytes = hex("FE FE 94 E0 1A");
    // 600 bytes exceed what the splitter accepts. The short frame added after them must still come
    // through, which shows that it finds its way back.
    bytes.insert(bytes.end(), 600, 0x01);
    bytes.push_back(kEnd);
    for (auto b : hex("FE FE 94 E0 03 FD")) bytes.push_back(b);
    EXPECT_EQ(framesIn(bytes).size(), 1u);
}

// The receiver's address comes before the sender's.
TEST(Frame, BuildAddsPreambleAndEnd) {
    EXPECT_EQ(hexOf(buildFrame(0xE0, 0x94, hex("FB"))), "FE FE E0 94 FB FD");
}

}  // namespace
}  // namespace rigsim::test
