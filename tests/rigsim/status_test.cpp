// The status lines rigsim prints when the transmitter, the mode or the RF
// power changes, whatever changed them.
#include <gtest/gtest.h>

#include "civ_helpers.hpp"

namespace rigsim::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

TEST(StatusLines, FollowEveryCauseOnceAndNothingElse) {
    struct Step {
        const char* civ;  // a command body, or "" to let the tuner cycle run out
        Lines lines;
    };
    Rig rig;
    EXPECT_EQ(rig.engine.radio().takeStatus(), Lines{}) << "the state the radio starts in";
    for (const auto& step : {
             Step{"14 0A", {}},                       // reads change nothing
             Step{"06 05 01", {"rigsim: mode FM FIL1"}},
             Step{"14 0A 00 26", {"rigsim: power 26"}},
             Step{"14 0A 00 26", {}},                 // the same value again
             Step{"1C 01 02", {"rigsim: tx on"}},     // a tuner cycle keys up ...
             Step{"", {"rigsim: tx off"}},            // ... and down on its own
             Step{"06 01 02", {"rigsim: mode USB FIL2"}},
             Step{"1A 06 01 01", {"rigsim: mode USB-D FIL1"}},
             Step{"14 0A 02 55", {"rigsim: power 255"}},
             Step{"1C 00 01", {"rigsim: tx on"}},
             Step{"1C 00 01", {}},
             Step{"1C 00 00", {"rigsim: tx off"}},
             Step{"1C 00 01", {"rigsim: tx on"}},
             Step{"18 00", {"rigsim: tx off"}},       // switching off ends transmitting
         }) {
        if (*step.civ) {
            rig.engine.receive(buildFrame(0x94, kController, hex(step.civ)));
        } else {
            rig.clock.advance(3100ms);
            rig.engine.poll();
        }
        EXPECT_EQ(rig.engine.radio().takeStatus(), step.lines) << (*step.civ ? step.civ : "(tuner cycle ends)");
    }
}

TEST(StatusLines, KeyingUpAndDownInOneReadGivesBothLines) {
    Rig rig;
    Bytes both = buildFrame(0x94, kController, hex("1C 00 01"));
    const Bytes off = buildFrame(0x94, kController, hex("1C 00 00"));
    both.insert(both.end(), off.begin(), off.end());
    rig.engine.receive(both);
    EXPECT_EQ(rig.engine.radio().takeStatus(), (Lines{"rigsim: tx on", "rigsim: tx off"}));
}

}  // namespace
}  // namespace rigsim::test
