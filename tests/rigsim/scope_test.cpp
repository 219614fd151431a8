// The RF scope: its settings and the wave data frames (27 00) of each sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio.hpp"
#include "civ_helpers.hpp"
#include "receive_audio.hpp"

namespace rigsim::test {
namespace {

using namespace std::chrono_literals;

// Collects what is due at the rig's own clock. That clock moves only when a test advances it, so a
// second call without an advance finds no new sweep.
std::vector<Frame> sweep(Rig& rig) { return framesIn(rig.engine.poll()); }

// Frames go out with `controller` as the sender, which is where the wave data will later be
// addressed. The radio address is fixed at 94, so a rig with another address has to be switched on
// by hand.
void switchOn(Rig& rig, std::uint8_t controller = kController) {
    for (const char* body : {"27 10 01", "27 11 01"}) {
        const auto out = framesIn(rig.engine.receive(buildFrame(0x94, controller, hex(body))));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(hexOf(out[0].body), "FB");
    }
}

TEST(Scope, SilentUntilScopeAndOutputAreBothOn) {
    Rig rig;
    EXPECT_TRUE(sweep(rig).empty());
    rig.answer("27 11 01");
    EXPECT_TRUE(sweep(rig).empty());
    rig.answer("27 10 01");
    EXPECT_FALSE(sweep(rig).empty());
    rig.answer("27 11 00");
    // Lets more than one sweep interval pass, so the silence means the output is off and not
    // merely that the next sweep is not due yet.
    rig.clock.advance(1s);
    EXPECT_TRUE(sweep(rig).empty());
}

TEST(Scope, SweepIsElevenSectionsOfTheRadiosLayout) {
    Rig rig;
    switchOn(rig);
    const auto frames = sweep(rig);
    ASSERT_EQ(frames.size(), 11u);
    std::size_t points = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        EXPECT_EQ(f.to, kController);
        EXPECT_EQ(f.from, 0x94);
        ASSERT_GE(f.body.size(), 5u);
        // 27 00, receiver 00, section number and count in BCD.
        EXPECT_EQ(hexOf(std::span(f.body).first(5)), "27 00 00 " + hexOf(bcdBig(i + 1, 1)) + " 11");
        if (i == 0) {
            // Centre mode, centre 14.074 MHz, half-span 25 kHz, in range; no amplitudes.
            EXPECT_EQ(hexOf(std::span(f.body).subspan(5)), "00 00 40 07 14 00 00 50 02 00 00 00");
            continue;
        }
        // Five bytes of each body are header. Sections 2 to 10 carry 50 points and section 11
        // carries the rest: 9 * 50 + 25 = 475.
        EXPECT_EQ(f.body.size() - 5, i < 10 ? 50u : 25u) << "section " << i + 1;
        for (std::size_t k = 5; k < f.body.size(); ++k) EXPECT_LE(f.body[k], 160);
        points += f.body.size() - 5;
    }
    EXPECT_EQ(points, 475u);
}

TEST(Scope, SingleFrameSweepCarriesEverything) {
    auto options = Rig::defaults();
    options.radio.scopeSingleFrame = true;
    Rig rig(options);
    switchOn(rig);
    const auto frames = sweep(rig);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(hexOf(std::span(frames[0].body).first(5)), "27 00 00 01 01");
    // Command, then receiver with section number and count, then the 12 bytes that otherwise fill
    // the first section, then all the amplitudes: 492 bytes.
    EXPECT_EQ(frames[0].body.size(), 2u + 3 + 12 + 475);
}

TEST(Scope, SevenSixtyTenSendsFifteenSections) {
    auto options = Rig::defaults();
    // The options are filled in directly, so the address has to be set along with the model.
    options.radio.model = findModel("ic7610");
    options.radio.address = 0x98;
    Rig rig(options);
    for (const char* body : {"27 10 01", "27 11 01"}) rig.engine.receive(buildFrame(0x98, kController, hex(body)));
    const auto frames = sweep(rig);
    ASSERT_EQ(frames.size(), 15u);
    // The first section has no amplitudes, which leaves 14 for 689 points: 13 full ones hold 650
    // and the last holds 39.
    EXPECT_EQ(frames.back().body.size() - 5, 689u - 13 * 50);
}

TEST(Scope, SweepsComeAtTheChosenSpeedAndNoFasterThanTheLine) {
    struct Case {
        std::uint32_t baud;
        const char* speed;
        Millis gap;  // time until the next sweep
    };
    // A baud of 0 means no limit from the line, so the speed setting alone decides. Otherwise a
    // sweep must fit on the line: its 11 frames are 597 bytes, at ten bits each 51.8 ms at 115200
    // baud and 621.9 ms at 9600. The test moves in steps of 10 ms, so it expects the sweeps at 60
    // and 630 ms.
    for (const auto& c : {Case{0, "00", 50ms}, Case{0, "01", 100ms}, Case{0, "02", 200ms}, Case{115200, "00", 60ms},
                          Case{9600, "00", 630ms}}) {
        Rig rig;
        rig.engine.setLineSpeed(c.baud);
        rig.answer(("27 1A 00 " + std::string(c.speed)).c_str());
        switchOn(rig);
        ASSERT_FALSE(sweep(rig).empty());
        // Stops one step short of the gap to prove that the sweep does not come early.
        rig.clock.advance(c.gap - 10ms);
        EXPECT_TRUE(sweep(rig).empty()) << c.baud << " baud, speed " << c.speed;
        rig.clock.advance(10ms);
        EXPECT_FALSE(sweep(rig).empty()) << c.baud << " baud, speed " << c.speed;
    }
}

TEST(Scope, FramesGoToTheControllerThatAskedForThem) {
    Rig rig;
    switchOn(rig, 0xE2);
    for (const auto& f : sweep(rig)) EXPECT_EQ(f.to, 0xE2);
}

TEST(Scope, SpanAndModeShowInTheFirstSection) {
    Rig rig;
    EXPECT_EQ(rig.answer("27 15 00 00 00 10 00 00"), "FB");  // ±100 kHz
    switchOn(rig);
    EXPECT_EQ(hexOf(std::span(sweep(rig)[0].body).subspan(5)), "00 00 40 07 14 00 00 00 10 00 00 00");
    EXPECT_EQ(rig.answer("27 14 00 01"), "FB");  // fixed: lower and upper edge
    rig.clock.advance(1s);
    // In fixed mode the two frequencies are the edges and no longer centre and span: 14.074 MHz
    // less and plus 100 kHz gives 13.974 and 14.174 MHz.
    EXPECT_EQ(hexOf(std::span(sweep(rig)[0].body).subspan(5)), "01 00 40 97 13 00 00 40 17 14 00 00");
}

TEST(Scope, OurOwnCarrierTowersAtTheCentre) {
    Rig rig;
    switchOn(rig);
    // Keys the transmitter, so the carrier sits on the dial frequency, which is the centre of the
    // span.
    rig.answer("1C 00 01");
    Bytes amplitudes;
    for (const auto& f : sweep(rig))
        if (f.body[3] != 0x01) amplitudes.insert(amplitudes.end(), f.body.begin() + 5, f.body.end());
    ASSERT_EQ(amplitudes.size(), 475u);
    // Of points 0 to 474, number 237 is the middle one.
    EXPECT_GE(amplitudes[237], 100);
}

// The amplitudes of one sweep, whether in sections or in a single frame.
Bytes amplitudesOf(const std::vector<Frame>& frames) {
    // Skips the 5 header bytes and the 12 bytes of mode, frequencies and range, which in a
    // sectioned sweep fill a frame of their own.
    if (frames.size() == 1) return Bytes(frames[0].body.begin() + 17, frames[0].body.end());
    Bytes out;
    for (std::size_t i = 1; i < frames.size(); ++i) out.insert(out.end(), frames[i].body.begin() + 5, frames[i].body.end());
    return out;
}

// A steady tone, 48 kHz: whole periods, so the file loops without a click.
std::vector<std::int16_t> tone(double hz, double amplitude) {
    // 4800 samples last 100 ms, so the number of periods is hz / 10: 1000 Hz gives 100. A
    // frequency that is not a multiple of 10 would break the loop.
    std::vector<std::int16_t> samples(4800);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kAudioRate)));
    return samples;
}

TEST(Scope, WhatTheReceiverHearsShowsWhereItComesFrom) {
    struct Case {
        const char* mode;  // command bodies that set the mode
        const char* data;
        double offsetHz;   // where a 1000 Hz tone shows, from the dial
    };
    // Upper sideband places a tone above the dial and lower sideband below it. Data mode must not
    // move it, and both frame layouts must agree.
    for (const bool single : {false, true})
        for (const auto& c : {Case{"06 01 01", "1A 06 00 00", 1000}, Case{"06 01 01", "1A 06 01 01", 1000},
                              Case{"06 00 01", "1A 06 00 00", -1000}}) {
            auto options = Rig::defaults();
            options.radio.scopeSingleFrame = single;
            Rig rig(options);
            Playlist playlist({tone(1000, 12000)});
            ReceiveAudio heard(playlist, rig.clock);
            // The radio is handed a pointer, so `heard` has to stay alive until the last sweep has
            // been taken.
            rig.engine.radio().hear(&heard);
            for (const char* body : {"05 00 00 00 05 00", c.mode, c.data, "27 15 00 00 25 00 00 00"})
                ASSERT_EQ(rig.answer(body), "FB") << body;  // 5 MHz, a quiet stretch; span ±2.5 kHz
            switchOn(rig);
            sweep(rig);  // the receiver starts playing with the scope output
            rig.clock.advance(200ms);
            const Bytes amplitudes = amplitudesOf(sweep(rig));
            ASSERT_EQ(amplitudes.size(), 475u);
            const auto peak = std::ranges::max_element(amplitudes) - amplitudes.begin();
            const double hzPerPoint = 5000.0 / 475;
            // The trace starts 2500 Hz below the dial and each point covers 5000 / 475 = 10.5 Hz.
            // A tone at +1000 Hz is expected at 3500 / 10.5 = point 332.5, one at -1000 Hz at
            // point 142.5. The tolerance of 2.5 points is about 26 Hz.
            const double expected = (2500 + c.offsetHz) / hzPerPoint;
            const auto label = std::string(c.mode) + " / " + c.data + (single ? ", single frame" : ", sections");
            EXPECT_NEAR(static_cast<double>(peak), expected, 2.5) << label;
            // The median stands for the noise floor. Asking for a peak 60 above it keeps a flat
            // trace from passing by having its chance maximum in the right place.
            Bytes sorted = amplitudes;
            std::ranges::sort(sorted);
            EXPECT_GE(amplitudes[static_cast<std::size_t>(peak)], sorted[sorted.size() / 2] + 60) << label;
        }
}

TEST(Scope, SettingsReadBackAndRefuseWhatTheRadioLacks) {
    Rig rig;
    // The steps share one rig and build on each other: 27 10 reads 00 first and 01 after it was
    // set. FB means accepted and FA refused. In 27 19 the value 10 50 01 is 10.50 with a minus
    // sign, and 10.30 is refused.
    for (const auto& [send, expect] : std::vector<std::pair<const char*, const char*>>{
             {"27 10", "27 10 00"},
             {"27 10 01", "FB"},
             {"27 10", "27 10 01"},
             {"27 14 00", "27 14 00 00"},
             {"27 14 00 04", "FA"},
             {"27 15 00", "27 15 00 00 50 02 00 00"},
             {"27 15 00 00 00 03 00 00", "FA"},  // ±30 kHz is not a span
             {"27 15 01 00 50 02 00 00", "FA"},  // no sub receiver
             {"27 16 00 02", "FB"},
             {"27 16 00", "27 16 00 02"},
             {"27 17 00 01", "FB"},
             {"27 17 00", "27 17 00 01"},
             {"27 19 00 10 50 01", "FB"},  // -10.5 dB
             {"27 19 00", "27 19 00 10 50 01"},
             {"27 19 00 10 30 00", "FA"},
             {"27 1A 00 03", "FA"},
             {"27 12", "FA"},
             {"27 00", "FA"},
         })
        EXPECT_EQ(rig.answer(send), expect) << send;
}

}  // namespace
}  // namespace rigsim::test
