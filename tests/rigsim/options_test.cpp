// The command line.
#include <gtest/gtest.h>

#include "control.hpp"
#include "civ_helpers.hpp"
#include "options.hpp"

namespace rigsim::test {
namespace {

// Taking a vector lets each test write its arguments as a braced list. The views point at string
// literals, so they stay valid for as long as the result is used.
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

// The model supplies a default address and an explicit --addr wins, wherever it stands. The third
// case puts --addr first: a parser that stored the model's address on sight would overwrite B6
// with 94.
TEST(Options, ModelSetsTheAddressUnlessGivenInAnyOrder) {
    struct Case {
        std::vector<std::string_view> args;
        std::uint8_t address;
        const char* name;
    };
    // Addresses are read as hexadecimal, plain or with a 0x prefix or an h suffix. The last case
    // gives only 98h, the address an IC-7610 would get, and still expects the IC-7300 name,
    // because the name follows the model and not the address.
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

// Each value differs from the default and from the other numbers here, so an option stored in the
// wrong setting shows up.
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
    // Without a time, --stall means at once, stored as a delay of zero.
    EXPECT_EQ(parse({"--stall"})->stallAfter, Millis{0});
}

// Only a fragment of the message is compared, so its wording can change as long as it still names
// the option or the value that was wrong.
TEST(Options, MistakesAreNamed) {
    struct Case {
        std::vector<std::string_view> args;
        const char* mentions;
    };
    // The address cases cover text that is not hexadecimal, a zero address, and 1FF, which does
    // not fit in one byte. --baud stands last, so there is no word left to be its value.
    for (const auto& c : {Case{{"--model", "ic9700"}, "ic9700"}, Case{{"--addr", "zz"}, "--addr"},
                          Case{{"--addr", "00"}, "--addr"}, Case{{"--addr", "1FF"}, "--addr"},
                          Case{{"--baud"}, "needs a value"}, Case{{"--boot-delay", "-5"}, "--boot-delay"},
                          Case{{"--garbage", "lots"}, "--garbage"}, Case{{"--frobnicate"}, "--frobnicate"}}) {
        const auto o = parse(c.args);
        ASSERT_FALSE(o);
        EXPECT_NE(o.error().find(c.mentions), std::string::npos) << o.error();
    }
}

TEST(Options, NetworkAndYaesuOptionsReachTheirSettings) {
    // --audio takes a list: it collects words up to the next option, here a.wav and b.wav before
    // --record-tx. The password holds a space and must arrive whole.
    const auto o = parse({"--lan", "127.0.0.1:50001", "--user", "op", "--pass", "p w", "--lan-pending", "3",
                          "--lan-refuse", "--lan-busy", "--lan-drop", "0.05", "--lan-dup-civ", "--lan-close-after",
                          "700", "--lan-silent-after", "900", "--audio", "a.wav", "b.wav", "--record-tx", "tx.wav",
                          "--audio-marks", "500"});
    ASSERT_TRUE(o) << o.error();
    // lan is set only when --lan is given, so it is checked before it is dereferenced.
    ASSERT_TRUE(o->lan);
    const auto& lan = *o->lan;
    EXPECT_EQ(lan.host, "127.0.0.1");
    EXPECT_EQ(lan.port, 50001);
    EXPECT_EQ(lan.user, "op");
    EXPECT_EQ(lan.pass, "p w");
    EXPECT_EQ(lan.pendingAnswers, 3);
    EXPECT_TRUE(lan.refuseStreams && lan.busy && lan.duplicateCiv);
    EXPECT_DOUBLE_EQ(lan.drop, 0.05);
    EXPECT_EQ(lan.closeAfter, Millis{700});
    EXPECT_EQ(lan.silentAfter, Millis{900});
    EXPECT_EQ(lan.audioFiles, (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_EQ(lan.recordTx, "tx.wav");
    EXPECT_EQ(lan.audioMarks, Millis{500});

    // The --reject list is split at commas and turned to upper case: "st,Rm" becomes ST and RM.
    const auto y = parse({"--model", "ftdx3000", "--reject", "st,Rm"});
    ASSERT_TRUE(y) << y.error();
    EXPECT_TRUE(y->yaesu());
    EXPECT_EQ(y->friendlyName(), "FTDX3000 (rigsim)");
    EXPECT_EQ(y->engine.catRejects, (std::vector<std::string>{"ST", "RM"}));
    EXPECT_FALSE(parse({})->lan);
}

TEST(Options, NetworkMistakesAreNamed) {
    struct Case {
        std::vector<std::string_view> args;
        const char* mentions;
    };
    const std::vector<std::string_view> login{"--user", "op", "--pass", "pw"};
    // Appends valid credentials, so that a case fails for the mistake it is about and not because
    // the login is absent.
    const auto with = [&](std::vector<std::string_view> args) {
        args.insert(args.end(), login.begin(), login.end());
        return args;
    };
    // The fourth case leaves the login out on purpose. "seventeen-letters" is 17 characters, one
    // more than the 16 the message must mention, and the last byte pair of the --pass case is a
    // UTF-8 letter outside ASCII. FA is refused because the default model is an Icom, while F1 is
    // refused even with a Yaesu model.
    for (const auto& c : {Case{with({"--lan", "192.168.1.5:50001"}), "loopback"},
                          Case{with({"--lan", "localhost:50001"}), "127.0.0.1:PORT"},
                          Case{with({"--lan", "127.0.0.1:65535"}), "127.0.0.1:PORT"},
                          Case{{"--lan", "127.0.0.1:50001"}, "--user and --pass"},
                          Case{with({"--lan-refuse"}), "--lan 127.0.0.1:PORT"},
                          Case{with({"--lan", "127.0.0.1:0", "--model", "ft991a"}), "Icom"},
                          Case{with({"--lan", "127.0.0.1:0", "--lan-drop", "1.5"}), "--lan-drop"},
                          Case{with({"--lan", "127.0.0.1:0", "--audio"}), "--audio"},
                          Case{with({"--lan", "127.0.0.1:0", "--audio-marks", "5"}), "--audio-marks"},
                          Case{{"--user", "seventeen-letters"}, "16"}, Case{{"--pass", "caf\xc3\xa9"}, "ASCII"},
                          Case{{"--reject", "FA"}, "Yaesu"}, Case{{"--model", "ft991", "--reject", "F1"}, "F1"}}) {
        const auto o = parse(c.args);
        // The label is the expected text, because a result that wrongly succeeded has no error to
        // print.
        ASSERT_FALSE(o) << c.mentions;
        EXPECT_NE(o.error().find(c.mentions), std::string::npos) << o.error();
    }
}

TEST(Control, OperatorCommandsChangeTheRadioAndAreReported) {
    // applyControl returns something only when it refuses a command, so EXPECT_FALSE below means
    // the command was accepted.
    Rig rig;
    EXPECT_FALSE(applyControl(rig.engine, "f 7074000"));
    EXPECT_FALSE(applyControl(rig.engine, "dial -1000"));
    EXPECT_FALSE(applyControl(rig.engine, "m CW-R 3"));
    std::vector<std::string> reports;
    for (const auto& f : framesIn(rig.engine.poll())) reports.push_back(hexOf(f.body));
    // Two frequency changes before one poll give a single report with the final value: 7074000 -
    // 1000 = 7073000, sent as BCD with the lowest digits first, 00 30 07 07 00. The mode report
    // follows with 07 for CW-R and filter 03.
    EXPECT_EQ(reports, (std::vector<std::string>{"00 00 30 07 07 00", "01 07 03"}));
    // Out of range, not a number, an unknown mode, a filter above 3, a mode this radio refuses and
    // an unknown command. An empty line is no mistake and does nothing.
    for (const char* bad : {"f 90000000", "f x", "m XYZ", "m USB 4", "m WFM", "jump"})
        EXPECT_TRUE(applyControl(rig.engine, bad)) << bad;
    EXPECT_FALSE(applyControl(rig.engine, ""));
}

}  // namespace
}  // namespace rigsim::test
