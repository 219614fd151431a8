// The command line.
#include <gtest/gtest.h>

#include "control.hpp"
#include "civ_helpers.hpp"
#include "options.hpp"

namespace rigsim::test {
namespace {

std::expected<Options, std::string> parse(std::vector<std::string_view> args) { return parseOptions(args); }

TEST(Options, DefaultsAreAnIc7300At94OnTheUsualLink) {
    const auto o = parse({});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->link, "/tmp/kvn-rigsim");
    EXPECT_EQ(o->engine.radio.address, 0x94);
    EXPECT_EQ(o->friendlyName(), "IC-7300 (rigsim)");
    EXPECT_FALSE(o->engine.echo);
    EXPECT_FALSE(o->engine.standby);
    EXPECT_EQ(o->engine.requiredBaud, 0u);
}

TEST(Options, ModelSetsTheAddressUnlessGivenInAnyOrder) {
    struct Case {
        std::vector<std::string_view> args;
        std::uint8_t address;
        const char* name;
    };
    for (const auto& c : {Case{{"--model", "ic7610"}, 0x98, "IC-7610 (rigsim)"},
                          Case{{"--model", "ic705"}, 0xA4, "IC-705 (rigsim)"},
                          Case{{"--addr", "b6", "--model", "ic7300"}, 0xB6, "IC-7300 (rigsim)"},
                          Case{{"--model", "ic705", "--addr", "0x42"}, 0x42, "IC-705 (rigsim)"},
                          Case{{"--addr", "98h"}, 0x98, "IC-7300 (rigsim)"}}) {
        const auto o = parse(c.args);
        ASSERT_TRUE(o) << o.error();
        EXPECT_EQ(o->engine.radio.address, c.address);
        EXPECT_EQ(o->friendlyName(), c.name);
    }
}

TEST(Options, EveryOptionReachesItsSetting) {
    const auto o = parse({"--link", "/tmp/x", "--echo", "--standby", "--boot-delay", "250", "--baud", "19200",
                          "--transceive-every", "500", "--report-civ-changes", "--tune-time", "900", "--scope-single",
                          "--garbage", "3000", "--stall-after", "2000", "--vanish-after", "4000", "--reappear-after",
                          "300", "--seed", "5", "--control", "--verbose"});
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->link, "/tmp/x");
    EXPECT_TRUE(o->engine.echo && o->engine.standby && o->engine.reportCivChanges && o->engine.radio.scopeSingleFrame);
    EXPECT_EQ(o->engine.bootDelay, Millis{250});
    EXPECT_EQ(o->engine.requiredBaud, 19200u);
    EXPECT_EQ(o->engine.transceiveEvery, Millis{500});
    EXPECT_EQ(o->engine.radio.tuneTime, Millis{900});
    EXPECT_EQ(o->engine.garbage, 3000u);
    EXPECT_EQ(o->stallAfter, Millis{2000});
    EXPECT_EQ(o->vanishAfter, Millis{4000});
    EXPECT_EQ(o->reappearAfter, Millis{300});
    EXPECT_EQ(o->engine.radio.seed, 5u);
    EXPECT_TRUE(o->control && o->verbose);
    EXPECT_EQ(parse({"--stall"})->stallAfter, Millis{0});
}

TEST(Options, MistakesAreNamed) {
    struct Case {
        std::vector<std::string_view> args;
        const char* mentions;
    };
    for (const auto& c : {Case{{"--model", "ic9700"}, "ic9700"}, Case{{"--addr", "zz"}, "--addr"},
                          Case{{"--addr", "00"}, "--addr"}, Case{{"--addr", "1FF"}, "--addr"},
                          Case{{"--baud"}, "needs a value"}, Case{{"--boot-delay", "-5"}, "--boot-delay"},
                          Case{{"--garbage", "lots"}, "--garbage"}, Case{{"--frobnicate"}, "--frobnicate"}}) {
        const auto o = parse(c.args);
        ASSERT_FALSE(o);
        EXPECT_NE(o.error().find(c.mentions), std::string::npos) << o.error();
    }
}

TEST(Control, OperatorCommandsChangeTheRadioAndAreReported) {
    Rig rig;
    EXPECT_FALSE(applyControl(rig.engine, "f 7074000"));
    EXPECT_FALSE(applyControl(rig.engine, "dial -1000"));
    EXPECT_FALSE(applyControl(rig.engine, "m CW-R 3"));
    std::vector<std::string> reports;
    for (const auto& f : framesIn(rig.engine.poll())) reports.push_back(hexOf(f.body));
    EXPECT_EQ(reports, (std::vector<std::string>{"00 00 30 07 07 00", "01 07 03"}));
    for (const char* bad : {"f 90000000", "f x", "m XYZ", "m USB 4", "m WFM", "jump"})
        EXPECT_TRUE(applyControl(rig.engine, bad)) << bad;
    EXPECT_FALSE(applyControl(rig.engine, ""));
}

}  // namespace
}  // namespace rigsim::test
