// What the radio answers, command by command: each case is a conversation
// with a freshly switched-on IC-7300.
#include <gtest/gtest.h>

#include "civ_helpers.hpp"

namespace rigsim::test {
namespace {

// One exchange. Both texts are frame bodies in hex, without preamble, addresses or end byte, which
// Rig adds and removes.
struct Step {
    // The command comes first, then its sub-command and data. Frequencies are five BCD bytes,
    // lowest pair first: 05 00 50 07 07 00 sets 7,075,000 Hz. Levels run the other way round: 14
    // 0A 01 28 sets 128, and 02 56 is refused as beyond 255.
    const char* send;    // command body
    // FB means accepted and FA refused. A read repeats the command and its sub-command before the
    // data.
    const char* expect;  // answer body
};

struct Conversation {
    const char* name;
    // The steps share one radio, so each sees what the ones before it did. In vfo_and_split, A=B
    // copies 14.074 MHz to B, A is then tuned to 14.075, and the swap leaves 14.074 in A and
    // 14.075 in B. A step put in the middle changes what the later reads must return.
    std::vector<Step> steps;
};

void PrintTo(const Conversation& c, std::ostream* os) { *os << c.name; }


// Each conversation becomes a test of its own, so a failure in one does not hide the others.
class Commands : public ::testing::TestWithParam<Conversation> {};

TEST_P(Commands, AnswerLikeTheRadio) {
    // A new radio for each conversation: the first reads see the power-on state, and the
    // conversations can run in any order or alone.
    Rig rig;
    // answer() insists on exactly one reply, so a command met with silence or answered twice fails
    // here too. The loop goes on after a mismatch, and the command sent tells which step it was.
    for (const auto& step : GetParam().steps) EXPECT_EQ(rig.answer(step.send), step.expect) << "sent " << step.send;
}

// A refused command must leave the state alone, so a read often follows. Filter widths are
// numbers: from 10 up they rise by 100 Hz, so 28 is 2.4 kHz and 34 is 3.0 kHz; below that the step
// is 50 Hz, so 09 is 500 Hz. In AM the step is 200 Hz and 44 is 9 kHz. RIT is two BCD bytes, low
// pair first, and a sign: 50 01 01 is -150 Hz. Command 26 takes VFO, mode, DATA and filter: 26 00
// 00 01 02 then reads back as 04 00 02 and 1A 06 01 02.
INSTANTIATE_TEST_SUITE_P(
    Radio, Commands,
    ::testing::Values(
        Conversation{"frequency",
                     {{"03", "03 00 40 07 14 00"},
                      {"05 00 50 07 07 00", "FB"},
                      {"03", "03 00 50 07 07 00"},
                      {"05 00 10 80 74 00", "FA"},   // 74.801 MHz: outside the receiver
                      {"05 00 00 03 00 00", "FB"},   // 30 kHz: the bottom edge
                      {"05 00 50 07 0A 00", "FA"},   // not BCD
                      {"05 00 50 07 07", "FA"},      // four bytes
                      {"03 00", "FA"}}},
        Conversation{"mode_and_filter",
                     {{"04", "04 01 01"},
                      {"06 03 02", "FB"},
                      {"04", "04 03 02"},
                      {"06 00", "FB"},   // no filter byte: FIL1
                      {"04", "04 00 01"},
                      {"06 06 01", "FA"},  // WFM: not on the IC-7300
                      {"06 01 04", "FA"},
                      {"06 01 00", "FA"}}},
        Conversation{"data_mode",
                     {{"1A 06", "1A 06 00 00"},
                      {"1A 06 01 02", "FB"},
                      {"1A 06", "1A 06 01 02"},
                      {"04", "04 01 02"},
                      {"06 05 02", "FB"},     // FM keeps DATA
                      {"1A 06", "1A 06 01 02"},
                      {"06 03 01", "FB"},     // CW clears it
                      {"1A 06", "1A 06 00 00"},
                      {"1A 06 01 01", "FA"},  // no DATA in CW
                      {"1A 06 00 00", "FB"},
                      {"1A 06 02 01", "FA"}}},
        Conversation{"filter_width",
                     {{"1A 03", "1A 03 34"},  // USB FIL1: 3.0 kHz
                      {"1A 03 28", "FB"},     // 2.4 kHz
                      {"1A 03", "1A 03 28"},
                      {"1A 03 09", "FB"},     // 500 Hz
                      {"1A 03", "1A 03 09"},
                      {"1A 03 41", "FA"},     // beyond 3.6 kHz
                      {"06 02 01", "FB"},
                      {"1A 03", "1A 03 44"},  // AM FIL1: 9 kHz in 200 Hz steps
                      {"06 05 01", "FB"},
                      {"1A 03", "FA"}}},      // FM widths are fixed
        Conversation{"vfo_and_split",
                     {{"07 01", "FB"},
                      {"03", "03 00 40 07 07 00"},
                      {"04", "04 00 01"},
                      {"07 00", "FB"},
                      {"07 A0", "FB"},        // A=B
                      {"25 01", "25 01 00 40 07 14 00"},
                      {"05 00 50 07 14 00", "FB"},
                      {"07 B0", "FB"},        // A/B swap
                      {"03", "03 00 40 07 14 00"},
                      {"25 01", "25 01 00 50 07 14 00"},
                      {"0F", "0F 00"},
                      {"0F 01", "FB"},
                      {"0F", "0F 01"},
                      {"0F 02", "FA"},
                      {"07", "FB"},
                      {"07 D0", "FA"},        // no sub receiver
                      {"07 02", "FA"}}},
        Conversation{"per_vfo_commands",
                     {{"25 00 00 00 07 07 00", "FB"},
                      {"03", "03 00 00 07 07 00"},
                      {"25 01 00 00 10 21 00", "FB"},
                      {"25 01", "25 01 00 00 10 21 00"},
                      {"25 02", "FA"},
                      {"26 00", "26 00 01 00 01"},
                      {"26 00 00 01 02", "FB"},
                      {"04", "04 00 02"},
                      {"1A 06", "1A 06 01 02"},
                      {"26 01 03 00 03", "FB"},
                      {"26 01", "26 01 03 00 03"},
                      {"26 00 03 01 01", "FA"}}},  // CW with DATA
        Conversation{"levels",
                     {{"14 01", "14 01 01 00"},
                      {"14 0A 01 28", "FB"},
                      {"14 0A", "14 0A 01 28"},
                      {"14 0A 02 55", "FB"},
                      {"14 0A 02 56", "FA"},
                      {"14 0A 00", "FA"},
                      {"14 0A 0A 00", "FA"},
                      {"14 15 00 77", "FB"},
                      {"14 15", "14 15 00 77"},
                      {"14 04", "FA"},
                      {"14", "FA"}}},
        Conversation{"functions",
                     {{"16 02", "16 02 00"},
                      {"16 02 02", "FB"},
                      {"16 02", "16 02 02"},
                      {"16 02 03", "FA"},
                      {"16 12", "16 12 02"},
                      {"16 12 00", "FA"},   // AGC is 1..3
                      {"16 12 03", "FB"},
                      {"16 47 02", "FB"},   // full break-in
                      {"16 47", "16 47 02"},
                      {"16 50 01", "FB"},
                      {"16 50", "16 50 01"},
                      {"16 22 02", "FA"},
                      {"16 99", "FA"}}},
        Conversation{"attenuator",
                     {{"11", "11 00"}, {"11 20", "FB"}, {"11", "11 20"}, {"11 12", "FA"}, {"11 00", "FB"}}},
        Conversation{"rit_and_delta_tx",
                     {{"21 00", "21 00 00 00 00"},
                      {"21 00 50 01 01", "FB"},   // -150 Hz
                      {"21 00", "21 00 50 01 01"},
                      {"21 00 00 12 00", "FB"},   // +1200 Hz
                      {"21 00", "21 00 00 12 00"},
                      {"21 00 00 12 02", "FA"},
                      {"21 01", "21 01 00"},
                      {"21 01 01", "FB"},
                      {"21 01", "21 01 01"},
                      {"21 02 01", "FB"},
                      {"21 02", "21 02 01"},
                      {"21 03", "FA"}}},
        Conversation{"transmit",
                     {{"1C 00", "1C 00 00"},
                      {"1C 00 01", "FB"},
                      {"1C 00", "1C 00 01"},
                      {"1C 00 00", "FB"},
                      {"05 00 00 00 15 00", "FB"},   // 15.000 MHz: not an amateur band
                      {"1C 00 01", "FA"},
                      {"1C 01 02", "FA"},
                      {"1C 00", "1C 00 00"},
                      {"1C 02", "FA"}}},
        Conversation{"tuner",
                     {{"1C 01", "1C 01 00"},
                      {"1C 01 01", "FB"},
                      {"1C 01", "1C 01 01"},
                      {"1C 01 02", "FB"},
                      {"1C 01", "1C 01 02"},
                      {"1C 00", "1C 00 01"},   // the tune carrier is on the air
                      {"1C 01 03", "FA"}}},
        Conversation{"identity_and_power",
                     {{"19 00", "19 00 94"}, {"19 01", "FA"}, {"18 01", "FB"}, {"18 02", "FA"}, {"18", "FA"}}},
        Conversation{"settings_menu",
                     {{"1A 05 00 73", "1A 05 00 73 01"},   // CI-V transceive on
                      {"1A 05 00 73 00", "FB"},
                      {"1A 05 00 73", "1A 05 00 73 00"},
                      {"1A 05 00 73 02", "FA"},
                      {"1A 05 00 72", "1A 05 00 72 94"},   // CI-V address
                      {"1A 05 09 99", "FA"},
                      {"1A 05", "FA"}}},
        Conversation{"unknown_and_malformed",
                     {{"", "FA"}, {"02", "FA"}, {"08 01", "FA"}, {"1A 00 01", "FA"}, {"15 02 01", "FA"}, {"27", "FA"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks that limits come from the model table and not from the IC-7300: several of these commands
// get the opposite answer there.
TEST(Commands, SevenSixtyAndSevenOhFiveDifferInModesAndAttenuator) {
    struct Case {
        // The key for findModel.
        const char* model;
        const char* send;
        const char* expect;
    };
    // The attenuator shows the contrast best: the IC-7610 accepts 12 and refuses 20, while the
    // IC-7300 does the reverse. The frequencies read backwards in pairs: the IC-705 takes 114.5
    // MHz and refuses 300 MHz, and the IC-7610 refuses 70.2 MHz. 07 D0 is accepted on the IC-7610,
    // where the IC-7300 has no sub receiver to select.
    for (const auto& c : {Case{"ic705", "06 06 01", "FB"}, Case{"ic705", "05 00 00 50 14 01", "FB"},
                          Case{"ic705", "05 00 00 00 00 03", "FA"}, Case{"ic7610", "06 12 01", "FB"},
                          Case{"ic7610", "11 12", "FB"}, Case{"ic7610", "11 20", "FA"},
                          Case{"ic7610", "05 00 00 20 70 00", "FA"}, Case{"ic7610", "07 D0", "FB"}}) {
        // Starts from the common defaults and changes only model and address, so the clock, seed
        // and other settings stay those of the other tests.
        auto options = Rig::defaults();
        options.radio.model = findModel(c.model);
        // The defaults carry the IC-7300's address, 94. It is replaced by the model's own, and the
        // command below must be sent to that same address.
        options.radio.address = options.radio.model->address;
        // A fresh radio for each row, so an accepted mode or frequency does not affect the next
        // one.
        Rig rig(options);
        // ask() is used because answer() sends to 94 only. If no frame comes back, at(0) throws
        // and the test fails instead of reading past the end.
        EXPECT_EQ(rig.ask(c.send, options.radio.address).at(0), c.expect) << c.model << ": " << c.send;
    }
}

}  // namespace
}  // namespace rigsim::test
