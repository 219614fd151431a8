// The CI-V port around the radio: addressing, echo, standby, line speed,
// noise and the reports the radio sends on its own.
#include <gtest/gtest.h>

#include "civ_helpers.hpp"

namespace rigsim::test {
namespace {

using namespace std::chrono_literals;

// Drives the simulated radio's port byte by byte and compares what comes back as hex text. Each
// test builds a Rig, often from changed default options, feeds it raw bytes through the engine or
// single commands through ask and answer, and moves a simulated clock where time matters. Replies
// come straight out of receive, while reports the radio makes by itself are collected with poll.
// The standby tests must set the line speed before sending a wake-up, because the length of
// preamble needed depends on it.
std::vector<std::string> framesOf(const Bytes& bytes) {
    std::vector<std::string> out;
    for (const auto& f : framesIn(bytes)) out.push_back(hexOf(f.raw));
    return out;
}

// A frame is FE FE, destination, source, command, data, FD. A broadcast to 00 is answered from 94,
// not from 00, and a frame claiming 94 as its source gets silence, as does one for another radio.
// The reply goes to whichever source asked, so E2 gets its own answer.
TEST(Addressing, AnswersItsAddressAndBroadcastFromItsOwnAddress) {
    struct Case {
        const char* frame;
        std::vector<std::string> reply;
    };
    for (const auto& c : {
             Case{"FE FE 94 E0 19 00 FD", {"FE FE E0 94 19 00 94 FD"}},
             Case{"FE FE 00 E0 19 00 FD", {"FE FE E0 94 19 00 94 FD"}},
             Case{"FE FE 98 E0 19 00 FD", {}},                           // another radio
             Case{"FE FE B6 E0 19 00 FD", {}},
             Case{"FE FE 94 94 19 00 FD", {}},                           // its own address as source
             Case{"FE FE 94 E2 03 FD", {"FE FE E2 94 03 00 40 07 14 00 FD"}},  // a second controller
         }) {
        Rig rig;
        EXPECT_EQ(framesOf(rig.engine.receive(hex(c.frame))), c.reply) << c.frame;
    }
}

TEST(Addressing, OverriddenAddressAnswersThere) {
    auto options = Rig::defaults();
    options.radio.address = 0xB6;
    Rig rig(options);
    // The override replaces the default address instead of adding to it, and the ID reply carries
    // the new address as its data too.
    EXPECT_TRUE(rig.ask("19 00", 0x94).empty());
    EXPECT_EQ(rig.ask("19 00", 0xB6), std::vector<std::string>{"19 00 B6"});
}

TEST(Stream, FramesSplitAcrossReadsAndSeveralPerReadAllGetAnswers) {
    Rig rig;
    Bytes out;
    // The leading 00 13 is noise to be skipped. The second frame's two preamble bytes are split,
    // one ending the first chunk and one opening the next, so the parser must keep its state
    // between calls.
    for (const char* chunk : {"00 13 FE FE 94 E0 03 FD FE", "FE 94 E0", " 04 FD FE FE 94", "E0 19 00 FD"}) {
        const auto part = rig.engine.receive(hex(chunk));
        out.insert(out.end(), part.begin(), part.end());
    }
    // Frequencies travel as BCD with the lowest digits first: 00 40 07 14 00 reads backwards as
    // 0014074000, which is 14.074 MHz.
    EXPECT_EQ(framesOf(out), (std::vector<std::string>{"FE FE E0 94 03 00 40 07 14 00 FD", "FE FE E0 94 04 01 01 FD",
                                                       "FE FE E0 94 19 00 94 FD"}));
}

TEST(Echo, EveryReceivedFrameComesBackFirstAsItWasSent) {
    auto options = Rig::defaults();
    options.echo = true;
    Rig rig(options);
    // The first frame has a third FE, which the echo must preserve. The second is for radio 98, so
    // it is echoed but gets no answer.
    const auto out = rig.engine.receive(hex("FE FE FE 94 E0 03 FD FE FE 98 E0 03 FD"));
    EXPECT_EQ(framesOf(out), (std::vector<std::string>{"FE FE FE 94 E0 03 FD", "FE FE E0 94 03 00 40 07 14 00 FD",
                                                       "FE FE 98 E0 03 FD"}));
}

// Puts fe extra preamble bytes before a complete power-on frame, so the run on the wire is fe + 2
// bytes long.
Bytes wakeUp(std::size_t fe, std::uint8_t address = 0x94) {
    Bytes bytes(fe, kPreamble);
    for (auto b : buildFrame(address, kController, hex("18 01"))) bytes.push_back(b);
    return bytes;
}

// The shortest run that wakes the radio lasts about 13 ms at ten bits a byte, which is baud / 768
// rounded up, the frame's own two FE included. At 115200 that is 150 bytes, hence 148 here; at
// 4800 it is 6.25, so 7 bytes, hence 5.
struct WakeCase {
    std::uint32_t baud;
    std::size_t fe;  // FE bytes before the power-on frame (whose own two FE count too)
    bool wakes;
};

// GoogleTest finds this by argument lookup, so it must stay in the same namespace as WakeCase to
// be used in failure messages.
void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.baud << " baud, " << c.fe << " FE"; }


class Standby : public ::testing::TestWithParam<WakeCase> {};

TEST_P(Standby, WakesOnlyAfterALongEnoughPreamble) {
    auto options = Rig::defaults();
    options.standby = true;
    Rig rig(options);
    rig.engine.setLineSpeed(GetParam().baud);
    // An ordinary command carries only its own two FE, too few to wake the radio at any speed
    // listed here.
    EXPECT_TRUE(rig.ask("03").empty());
    EXPECT_TRUE(rig.engine.receive(wakeUp(GetParam().fe)).empty());  // no answer to the power-on itself
    // Booting takes 1500 ms: one millisecond short there is still silence, and the question asked
    // then must not delay the end of the boot.
    rig.clock.advance(1499ms);
    EXPECT_TRUE(rig.ask("03").empty());  // still booting
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.ask("03").size(), GetParam().wakes ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Preamble, Standby,
                         ::testing::Values(WakeCase{115200, 148, true}, WakeCase{115200, 147, false},
                                           WakeCase{57600, 73, true}, WakeCase{57600, 72, false},
                                           WakeCase{38400, 48, true}, WakeCase{19200, 23, true},
                                           WakeCase{19200, 22, false}, WakeCase{9600, 11, true},
                                           WakeCase{4800, 5, true}, WakeCase{4800, 4, false}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so both numbers go in, for example 115200_148.
                             return std::to_string(info.param.baud) + "_" + std::to_string(info.param.fe);
                         });

TEST(StandbyTest, PowerOnForAnotherAddressOrWithoutPreambleKeepsItAsleep) {
    // Each case lacks one condition: the first has a long enough run but the wrong address, the
    // second the right address but no run.
    for (const auto& bytes : {wakeUp(150, 0xB6), wakeUp(0)}) {
        auto options = Rig::defaults();
        options.standby = true;
        Rig rig(options);
        rig.engine.setLineSpeed(115200);
        rig.engine.receive(bytes);
        // Longer than the 1500 ms boot, so a radio that had wrongly accepted the wake-up would be
        // on by now.
        rig.clock.advance(2s);
        EXPECT_EQ(rig.engine.power(), Power::Standby) << hexOf(bytes);
    }
}

TEST(StandbyTest, AfterAPreambleThePowerOnMayComeSecondsLater) {
    // Some controllers send the FE run, poll for a while, then send 18 01 alone.
    auto options = Rig::defaults();
    options.standby = true;
    Rig rig(options);
    rig.engine.setLineSpeed(19200);
    // 30 bytes exceed the 25 needed at 19200. The radio must remember this run through the ignored
    // 03 and six seconds of silence, since the later 18 01 brings only two FE.
    rig.engine.receive(Bytes(30, kPreamble));
    rig.ask("03");
    rig.clock.advance(6s);
    rig.ask("18 01");
    rig.clock.advance(1500ms);
    EXPECT_EQ(rig.engine.power(), Power::On);
}

TEST(StandbyTest, PreambleThenPowerOnForASecondAddressWakesIt) {
    // The program's sequence for [94, B6]: FE run, power-on to 94, power-on to B6.
    auto options = Rig::defaults();
    options.standby = true;
    options.radio.address = 0xB6;
    Rig rig(options);
    rig.engine.setLineSpeed(115200);
    // The power-on for 94 sits between the run and the frame for B6. It must not use up the
    // preamble, or this radio would stay asleep.
    Bytes bytes = wakeUp(150, 0x94);
    for (auto b : buildFrame(0xB6, kController, hex("18 01"))) bytes.push_back(b);
    rig.engine.receive(bytes);
    rig.clock.advance(1500ms);
    EXPECT_EQ(rig.engine.power(), Power::On);
}

TEST(StandbyTest, PowerOffAnswersThenSleepsUntilWokenAgain) {
    Rig rig;
    // Keying up first gives the last check its meaning: transmit must not survive the power cycle.
    EXPECT_EQ(rig.answer("1C 00 01"), "FB");
    EXPECT_EQ(rig.answer("18 00"), "FB");
    EXPECT_EQ(rig.engine.power(), Power::Standby);
    EXPECT_TRUE(rig.ask("03").empty());
    EXPECT_TRUE(rig.engine.poll().empty());
    // No line speed is set in this test, so the run has to be long enough for the speed the rig
    // starts with.
    rig.engine.receive(wakeUp(30));
    rig.clock.advance(1500ms);
    EXPECT_EQ(rig.answer("1C 00"), "1C 00 00");  // it comes back receiving
}

// The echo option alone would return this frame, but standby takes precedence and nothing at all
// comes back.
TEST(StandbyTest, EchoIsSilentWhileOff) {
    auto options = Rig::defaults();
    options.standby = true;
    options.echo = true;
    Rig rig(options);
    EXPECT_TRUE(rig.engine.receive(hex("FE FE 94 E0 03 FD")).empty());
}

TEST(LineSpeed, AnswersOnlyAtTheRequiredSpeed) {
    auto options = Rig::defaults();
    options.requiredBaud = 19200;
    Rig rig(options);
    // Speed 0 counts as a mismatch as well. The same rig then answers at 19200, so the earlier
    // mismatches leave no lasting effect.
    for (const std::uint32_t baud : {0u, 9600u, 115200u}) {
        rig.engine.setLineSpeed(baud);
        EXPECT_TRUE(rig.ask("03").empty()) << baud;
    }
    rig.engine.setLineSpeed(19200);
    EXPECT_EQ(rig.ask("03").size(), 1u);
}

TEST(Garbage, NoiseComesBeforeTheFirstAnswerAndAfterEachSilence) {
    auto options = Rig::defaults();
    options.garbage = 300;
    Rig rig(options);
    const auto sizeOfAnswer = [&] { return rig.engine.receive(hex("FE FE 94 E0 03 FD")).size(); };
    // Two preamble bytes, two addresses, the command, five frequency bytes and FD make 11.
    const std::size_t plain = 11;
    EXPECT_EQ(sizeOfAnswer(), plain + 300);
    // A gap of 999 ms leaves the next answer free of noise; a full 1000 ms brings the 300 bytes
    // back.
    rig.clock.advance(999ms);
    EXPECT_EQ(sizeOfAnswer(), plain);
    rig.clock.advance(1000ms);
    const auto out = rig.engine.receive(hex("FE FE 94 E0 03 FD"));
    // Must stop the test on a wrong size, because the loop below indexes the first 300 bytes.
    ASSERT_EQ(out.size(), plain + 300);
    for (std::size_t i = 0; i < 300; ++i) EXPECT_LT(out[i], kJam) << "noise must not touch the frame bytes";
    EXPECT_EQ(framesOf(out), std::vector<std::string>{"FE FE E0 94 03 00 40 07 14 00 FD"});
}

TEST(Transceive, DialTurnsAreReportedToEverybody) {
    Rig rig;
    // Two changes before a single poll must both be kept and come out in order. Reports go to
    // address 00 and use commands 00 and 01, where replies use 03 and 04. The 100 Hz step turns
    // 14.074000 into 14.074100 MHz, so byte 40 becomes 41.
    rig.engine.operate([](Radio& r) { r.turnDial(100); });
    rig.engine.operate([](Radio& r) { r.panelMode(mode::CW, 2); });
    EXPECT_EQ(framesOf(rig.engine.poll()),
              (std::vector<std::string>{"FE FE 00 94 00 00 41 07 14 00 FD", "FE FE 00 94 01 03 02 FD"}));
    EXPECT_TRUE(rig.engine.poll().empty());
}

TEST(Transceive, ChangesOverCivAreReportedOnlyWhenAsked) {
    for (const bool report : {false, true}) {
        auto options = Rig::defaults();
        options.reportCivChanges = report;
        Rig rig(options);
        const auto out = rig.engine.receive(hex("FE FE 94 E0 05 00 50 07 14 00 FD"));
        const std::vector<std::string> quiet{"FE FE E0 94 FB FD"};
        // The acknowledgement comes first and the report follows in the same output, so the poll
        // afterwards must find nothing left to send.
        const std::vector<std::string> reported{"FE FE E0 94 FB FD", "FE FE 00 94 00 00 50 07 14 00 FD"};
        EXPECT_EQ(framesOf(out), report ? reported : quiet);
        EXPECT_TRUE(rig.engine.poll().empty());
    }
}

TEST(Transceive, MenuSwitchesReportsOff) {
    Rig rig;
    // With this menu item at 00, the same dial turn that is reported in the first Transceive test
    // produces nothing.
    EXPECT_EQ(rig.answer("1A 05 00 73 00"), "FB");
    rig.engine.operate([](Radio& r) { r.turnDial(100); });
    EXPECT_TRUE(rig.engine.poll().empty());
}

TEST(Transceive, TheOperatorTurnsTheDialOnASchedule) {
    auto options = Rig::defaults();
    options.transceiveEvery = 200ms;
    Rig rig(options);
    std::vector<std::string> reports;
    // Each 200 ms step is polled separately and must yield one report. From 14.074000 MHz, ten
    // steps reach 14.075000 and the eleventh returns to 14.074900.
    for (int i = 0; i < 12; ++i) {
        rig.clock.advance(200ms);
        for (const auto& f : framesIn(rig.engine.poll())) reports.push_back(hexOf(f.body));
    }
    ASSERT_EQ(reports.size(), 12u);
    EXPECT_EQ(reports[0], "00 00 41 07 14 00");
    EXPECT_EQ(reports[9], "00 00 50 07 14 00");   // ten steps of 100 Hz up
    EXPECT_EQ(reports[10], "00 00 49 07 14 00");  // then back down
}

TEST(Tuner, CycleEndsOnItsOwnWithTheTunerOn) {
    auto options = Rig::defaults();
    options.radio.tuneTime = 3000ms;
    Rig rig(options);
    EXPECT_EQ(rig.answer("1C 01 02"), "FB");
    // Status 02 means the cycle is running and 01 that the tuner is on. The change falls exactly
    // at 3000 ms, and the radio is then back in receive.
    rig.clock.advance(2999ms);
    rig.engine.poll();
    EXPECT_EQ(rig.answer("1C 01"), "1C 01 02");
    rig.clock.advance(1ms);
    rig.engine.poll();
    EXPECT_EQ(rig.answer("1C 01"), "1C 01 01");
    EXPECT_EQ(rig.answer("1C 00"), "1C 00 00");
}

TEST(Tuner, KeyingOffAbortsTheCycle) {
    Rig rig;
    rig.answer("1C 01 02");
    EXPECT_EQ(rig.answer("1C 00 00"), "FB");
    // An aborted cycle leaves the tuner on, just as a finished one does, and here without any time
    // passing.
    EXPECT_EQ(rig.answer("1C 01"), "1C 01 01");
}

}  // namespace
}  // namespace rigsim::test
