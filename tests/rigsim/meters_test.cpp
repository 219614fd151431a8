// The 15h meters move like a radio's: with the band, the receiver settings and
// the transmitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "band_activity.hpp"
#include "civ_helpers.hpp"

namespace rigsim::test {
namespace {

using namespace std::chrono_literals;

// Reads the simulated radio's meters over the port and checks how they react to settings, stations
// and transmission. A test sets up a Rig with plain commands, then takes single readings where the
// value is steady or averages where it moves. Most checks compare readings from one rig under two
// conditions, so the order of commands matters: a setting stays in force until another command
// changes it. The clock is simulated, so seconds of polling cost no real waiting.
int reading(Rig& rig, const char* meter) {
    const auto answer = hex(rig.answer(meter));
    EXPECT_EQ(answer.size(), 4u) << meter;
    // The first two bytes repeat the command; the other two are BCD, so 01 20 gives 120. Data that
    // is not BCD becomes 999, which fails the checks that have an upper limit.
    return static_cast<int>(parseBcdBig(std::span(answer).subspan(2)).value_or(999));
}

// Mean S-meter reading over ten seconds of polling.
double meanS(Rig& rig) {
    double sum = 0;
    // 80 steps of 120 ms cover 9.6 s, enough to even out the movement of single readings. The
    // rig's clock stays advanced, so a later mean covers a later stretch.
    for (int i = 0; i < 80; ++i) {
        rig.clock.advance(120ms);
        sum += reading(rig, "15 02");
    }
    return sum / 80;
}

TEST(SMeter, MovesAndStaysOnScale) {
    Rig rig;
    std::set<int> seen;
    for (int i = 0; i < 50; ++i) {
        rig.clock.advance(120ms);
        const int v = reading(rig, "15 02");
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 241);
        seen.insert(v);
    }
    EXPECT_GE(seen.size(), 3u) << "a real S-meter never stands still";
}

// Each mean must differ by one setting only, so the preamp goes off before the plain reading and
// the attenuator is cleared before the RF gain drops to zero. The margins of 15 and 20 leave room
// for the meter's own movement.
TEST(SMeter, FollowsPreampAttenuatorAndRfGain) {
    Rig rig;
    rig.answer("16 02 02");
    const double preamp = meanS(rig);
    rig.answer("16 02 00");
    const double plain = meanS(rig);
    rig.answer("11 20");
    const double attenuated = meanS(rig);
    rig.answer("11 00");
    rig.answer("14 02 00 00");
    const double rfDown = meanS(rig);
    EXPECT_GT(preamp, plain + 20);
    EXPECT_LT(attenuated, plain - 15);
    EXPECT_LT(rfDown, plain - 15);
}

TEST(SMeter, RisesOnAStationAndFallsBetweenStations) {
    // Find a strong phone station on 20 m and a quiet 3 kHz nearby, as the scope would show them.
    const BandActivity band(7);
    const auto stations = band.signalsIn(14150000, 14350000);
    // Signals up to 1 kHz wide count as 0 dB, so a narrow one cannot beat a wide one above 0 dB.
    // With no signals the result is end(), which must be ruled out before it is dereferenced.
    const auto strong = std::ranges::max_element(stations, {}, [](const Signal& s) { return s.widthHz > 1000 ? s.db : 0; });
    ASSERT_NE(strong, stations.end());
    ASSERT_GT(strong->db, 20);
    // Moves up 1 kHz at a time until nothing lies from 4 kHz below to 7 kHz above, which leaves a
    // margin around the passband.
    std::uint64_t quiet = 14150000;
    while (!band.signalsIn(quiet - 4000, quiet + 7000).empty()) quiet += 1000;

    Rig rig;
    const auto tune = [&](std::uint64_t hz) {
        // Five BCD bytes, lowest digits first: 14200000 Hz becomes 00 00 20 14 00.
        const auto bcd = bcdLittle(hz, 5);
        EXPECT_EQ(rig.answer("05 " + hexOf(bcd)), "FB");
    };
    tune(strong->hz - 1300);  // USB: the station fills the passband
    const double on = meanS(rig);
    tune(quiet);
    const double off = meanS(rig);
    EXPECT_GT(on, off + 20) << "station at " << strong->hz << ", quiet at " << quiet;
}

TEST(Squelch, OpensAboveTheSquelchLevel) {
    Rig rig;
    EXPECT_EQ(rig.answer("15 01"), "15 01 01");
    // 0255 is the top of the level range, so the squelch that was open (01) closes (00).
    rig.answer("14 03 02 55");
    EXPECT_EQ(rig.answer("15 01"), "15 01 00");
}

TEST(TransmitMeters, RestInReceiveAndFollowPowerInTransmit) {
    Rig rig;
    for (const char* m : {"15 11", "15 12", "15 13", "15 14"}) EXPECT_EQ(reading(rig, m), 0) << m;
    // Supply voltage and current are not zero in receive, so they are noted here: under transmit
    // the voltage must sag and the current rise.
    const int vdReceive = reading(rig, "15 15");
    const int idReceive = reading(rig, "15 16");

    rig.answer("06 04 01");  // RTTY: a steady carrier
    struct Case {
        const char* power;
        int po;  // PO reading: 143 = 50 %, 213 = 100 % of the rated power
    };
    // Level 0128 of 0255 is 50.2 %, not exactly half, which the tolerance of 2 absorbs.
    for (const auto& c : {Case{"14 0A 02 55", 213}, Case{"14 0A 01 28", 143}}) {
        rig.answer(c.power);
        rig.answer("1C 00 01");
        EXPECT_NEAR(reading(rig, "15 11"), c.po, 2) << c.power;
        EXPECT_GT(reading(rig, "15 12"), 0);
        EXPECT_LT(reading(rig, "15 15"), vdReceive);
        EXPECT_GT(reading(rig, "15 16"), idReceive);
        EXPECT_EQ(reading(rig, "15 02"), 0);
        // Unkeys so that the next power level is set in receive.
        rig.answer("1C 00 00");
    }
}

TEST(TransmitMeters, PowerInFmFollowsTheLevelAndATunerCycleStaysLow) {
    struct Case {
        const char* power;
        const char* key;  // 1C 00 01 transmit, 1C 01 02 a tuner cycle
        int po;           // 213 = 100 %, 143 = 50 %, 29 = 10 % of the rated 100 W
    };
    // The last two cases differ only in power level, yet both read 29: a tuner cycle stays at
    // about 10 W even with the level at full.
    for (const auto& c : {Case{"14 0A 02 55", "1C 00 01", 213}, Case{"14 0A 01 28", "1C 00 01", 143},
                          Case{"14 0A 00 26", "1C 00 01", 29}, Case{"14 0A 00 26", "1C 01 02", 29},
                          Case{"14 0A 02 55", "1C 01 02", 29}}) {
        Rig rig;
        rig.answer("06 05 01");
        rig.answer(c.power);
        ASSERT_EQ(rig.answer(c.key), "FB");
        // The five steps take 650 ms, so the rig's default tuning time must be longer for the
        // tuner cases to hold.
        for (int i = 0; i < 5; ++i) {  // a steady carrier: no syllables
            rig.clock.advance(130ms);
            EXPECT_NEAR(reading(rig, "15 11"), c.po, 2) << c.power << " " << c.key;
        }
        EXPECT_GT(reading(rig, "15 12"), 0) << c.key;
        EXPECT_GT(reading(rig, "15 16"), 0) << c.key;
    }
}

TEST(TransmitMeters, TunerOnBringsTheSwrDown) {
    Rig rig;
    rig.answer("06 03 01");
    // Keying has to come first: the SWR meter rests at 0 in receive, which would pass the limit of
    // 48 without proving anything.
    rig.answer("1C 00 01");
    const int bare = reading(rig, "15 12");
    rig.answer("1C 01 01");
    const int tuned = reading(rig, "15 12");
    EXPECT_LT(tuned, bare);
    EXPECT_LT(tuned, 48);  // below 1.5:1
}

TEST(TransmitMeters, VoiceModulatesPowerAndCompressorShows) {
    Rig rig;
    rig.answer("14 0A 02 55");
    rig.answer("16 44 01");
    rig.answer("14 0E 01 28");
    rig.answer("1C 00 01");
    // A set keeps distinct values in order, so its size shows how much the voice moves the power
    // and its last element is the peak, which may not exceed the 213 of full power.
    std::set<int> power;
    int comp = 0;
    for (int i = 0; i < 30; ++i) {
        rig.clock.advance(120ms);
        power.insert(reading(rig, "15 11"));
        // Keeps the highest reading, since the compressor may show nothing at a single moment.
        comp = std::max(comp, reading(rig, "15 14"));
    }
    EXPECT_GE(power.size(), 5u);
    EXPECT_LE(*power.rbegin(), 213);
    EXPECT_GT(comp, 0);
}

}  // namespace
}  // namespace rigsim::test
