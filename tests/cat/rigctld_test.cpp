/*
 * Checks the text handling around rigctld: filtering and sorting its model listing, building its
 * command line from a HamlibConfig, picking a value out of reply lines, wording error codes and
 * reading a capability dump. Each test passes literal input straight to the function under test
 * and compares the result, so no rigctld process or radio is needed. The expected strings pin
 * exact wording, order and letter case.
 */
#include <gtest/gtest.h>

#include "cat/rigctld.hpp"

namespace kvn::test {
namespace {

TEST(ModelList, FilterAndOrder) {
    // Six complete rows and one cut short. Ids 1 and 2 must vanish although their rows are
    // complete, and 9999 because it has no version or status column.
    const std::string listing =
        " Rig #  Mfg                    Model                   Version         Status      Macro\n"
        "     1  Hamlib                 Dummy                   20221128.0      Stable      RIG_MODEL_DUMMY\n"
        "     2  Hamlib                 NET rigctl              20230106.0      Stable      RIG_MODEL_NETRIGCTL\n"
        "     3  Hamlib                 Armstrong               20200101.0      Beta        RIG_MODEL_X\n"
        "  3073  Icom                   IC-7300                 20230109.0      Stable      RIG_MODEL_IC7300\n"
        "  1035  Yaesu                  FT-991                  20230101.0      Stable      RIG_MODEL_FT991\n"
        "  3070  ICOM                   IC-7100                 20230109.0      Stable      RIG_MODEL_IC7100\n"
        "  9999  Broken line without a status\n";
    auto m = parseModelList(listing);
    std::vector<std::string> got;
    for (auto& r : m) got.push_back(std::to_string(r.id) + " " + r.mfg + " " + r.model + " " + r.status);
    // Order goes by manufacturer and then model, not by id: 3073 comes before 1035 because Icom
    // sorts before Yaesu.
    EXPECT_EQ(got, (std::vector<std::string>{"3 Hamlib Armstrong Beta", "3070 ICOM IC-7100 Stable",
                                             "3073 Icom IC-7300 Stable", "1035 Yaesu FT-991 Stable"}));
}

TEST(RigctldArgs, Cases) {
    // cfg is filled by position: the model id is first, the serial speed third, then keying
    // method, keying port and extra settings. Speed 0 leaves out -s, and RIG or an empty method
    // leaves out -P, while NONE is passed on.
    struct Case {
        std::string what;
        HamlibConfig cfg;
        std::string port;
        std::string args;
    } cases[] = {
        {"COM12 gets the device path", {3073, "", 0, "RIG", "", ""}, "COM12", "-m 3073 -r \\\\.\\COM12 -T 127.0.0.1 -t 4532"},
        {"COM9 stays plain", {3073, "", 19200, "", "", ""}, "COM9", "-m 3073 -r COM9 -T 127.0.0.1 -t 4532 -s 19200"},
        {"RTS keying on the radio port", {1035, "", 0, "rts", "", ""}, "/dev/ttyUSB0",
         "-m 1035 -r /dev/ttyUSB0 -T 127.0.0.1 -t 4532 -P RTS -p /dev/ttyUSB0"},
        {"DTR keying on another port", {1035, "", 0, "DTR", "com4", " timeout=1000 "}, "COM3",
         "-m 1035 -r COM3 -T 127.0.0.1 -t 4532 -P DTR -p com4 --set-conf=timeout=1000"},
        {"keying port equal to the radio's", {1035, "", 0, "DTR", "com3", ""}, "COM3",
         "-m 1035 -r COM3 -T 127.0.0.1 -t 4532 -P DTR -p COM3"},
        {"no keying", {1035, "", 0, "NONE", "", ""}, "COM3", "-m 1035 -r COM3 -T 127.0.0.1 -t 4532 -P NONE"},
    };
    for (auto& c : cases) {
        std::string joined;
        for (auto& a : rigctldArgs(c.cfg, c.port, 4532)) joined += (joined.empty() ? "" : " ") + a;
        EXPECT_EQ(joined, c.args) << c.what;
    }
}

TEST(Field, Cases) {
    const std::vector<std::string> mode = {"Mode: PKTUSB", "Passband: 2400"};
    EXPECT_EQ(field(mode, "mode"), "PKTUSB");
    EXPECT_EQ(field(mode, "Passband"), "2400");
    EXPECT_EQ(field(mode, "Split"), "");
    // An empty key takes the value of the last line: 2400 here, not PKTUSB.
    EXPECT_EQ(field(mode, ""), "2400");
    EXPECT_EQ(field({"AF: 0.5"}, ""), "0.5");
    // With an empty key, a line without a colon is returned whole, trimmed.
    EXPECT_EQ(field({" -44 "}, ""), "-44");
    EXPECT_EQ(field({}, ""), "");
}

TEST(RigErr, Texts) {
    EXPECT_EQ(rigErr(-11), "funzione non disponibile su questa radio");
    EXPECT_EQ(rigErr(-5), "nessuna risposta dalla radio (timeout)");
    EXPECT_EQ(rigErr(-42), "codice -42");
}

TEST(ParseCaps, Lines) {
    // A level name is cut at its opening bracket and put in capitals, so AF(0..1/0) gives AF;
    // (weird) starts with the bracket and stays whole. The 99999999999 Hz range is passed over,
    // which leaves 148000000 as the highest limit.
    auto caps = parseCaps({
        "Mode list: AM CW USB LSB RTTY FM PKTUSB ",
        "Get level: PREAMP(0..0/0) AF(0..1/0) STRENGTH(0..0/0) (weird)",
        "Get functions: NB COMP tuner",
        "Preamp: 10dB 20dB",
        "Attenuator: None",
        "Can get RIT: Y",
        "    100000 Hz - 30000000 Hz",
        "  144000000 Hz - 148000000 Hz",
        "  1 Hz - 99999999999 Hz",
        "Ranges: no colon magic",
    });
    EXPECT_EQ(caps.modes, (std::set<std::string>{"AM", "CW", "USB", "LSB", "RTTY", "FM", "PKTUSB"}));
    EXPECT_EQ(caps.getLevel, (std::set<std::string>{"PREAMP", "AF", "STRENGTH", "(WEIRD)"}));
    EXPECT_EQ(caps.getFunc, (std::set<std::string>{"NB", "COMP", "TUNER"}));
    EXPECT_EQ(caps.preamp, (std::vector<int>{10, 20}));
    EXPECT_TRUE(caps.att.empty());
    EXPECT_TRUE(caps.rit);
    EXPECT_EQ(caps.maxHz, 148000000);
    EXPECT_FALSE(parseCaps({"Can get RIT: N"}).rit);
    EXPECT_TRUE(parseCaps({"Can get RIT: E"}).rit);
}

}  // namespace
}  // namespace kvn::test
