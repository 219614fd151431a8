/*
 * Checks how serial ports are named, numbered, scored and listed. Hand-written port lists go
 * through rankPorts, which is expected to fill in the score and Icom flag of the entries and
 * reorder the vector in place. Names built from USB descriptors are sent through the same ranking,
 * so both naming paths are held to one set of scores. The last test runs the whole listing with
 * extra ports taken from an environment variable.
 */
#include <gtest/gtest.h>

#include "platform/posix/usb_names.hpp"
#include "radio/ports.hpp"
#include "support/fs_helpers.hpp"

namespace kvn::test {
namespace {

// Higher scores come first, and equal scores are ordered by port number, compared as a number: at
// score 10 the order is COM3, COM4, COM12, where a text sort would put COM12 first. The input is
// deliberately out of order.
TEST(RankPorts, ScoresAndOrder) {
    std::vector<PortInfo> ports = {
        {"COM12", "USB Serial Device (COM12)"},
        {"COM3", "USB-SERIAL CH340 (COM3)"},
        {"COM7", "Silicon Labs CP210x USB to UART Bridge (COM7)"},
        {"COM4", "Silicon Labs Dual CP2105 USB to UART Bridge: Standard COM Port USB (COM4)"},
        {"COM9", "IC-7300 CI-V (COM9)"},
        {"COM5", "ICOM IC-7610 PORT B (COM5)"},
        {"COM6", "ICOM IC-7610 PORT A (COM6)"},
        {"COM8", "Icom IC-7300 Serial (COM8)"},
        {"COM1", "Communications Port (COM1)"},
    };
    rankPorts(ports);
    struct Expect {
        const char* port;
        int score;
        bool icom;
    } expected[] = {
        {"COM6", 120, true}, {"COM9", 120, true}, {"COM8", 100, true}, {"COM7", 50, true}, {"COM3", 10, false},
        {"COM4", 10, false}, {"COM12", 10, false}, {"COM5", 1, false}, {"COM1", 0, false},
    };
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].port, expected[i].port) << i;
        EXPECT_EQ(ports[i].score, expected[i].score) << ports[i].name;
        EXPECT_EQ(ports[i].icom, expected[i].icom) << ports[i].name;
    }
}

TEST(PortNum, Cases) {
    // The number is read from the end of the name, in either letter case. Zero also stands for a
    // name without a number, so /dev/ttyACM0 and LAN give the same result.
    struct Case {
        const char* name;
        int num;
    } cases[] = {{"COM3", 3}, {"com12", 12}, {"LAN", 0}, {"/dev/ttyUSB12", 12}, {"/dev/ttyACM0", 0},
                 {"/tmp/kvn-rigsim", 0}, {"COMx", 0}, {"", 0}};
    for (auto& c : cases) EXPECT_EQ(portNum(c.name), c.num) << c.name;
}

// Names built from USB descriptors must meet the same ranking as the names
// Windows shows for the same radios.
TEST(FriendlySerialName, RadiosRankAsOnWindows) {
    // An IC- model in the serial number lifts a single bridge from 50 to 100. On a dual bridge it
    // separates the ports, 120 for interface 0 and 1 for interface 1, while a dual bridge without
    // it stays at 10.
    struct Case {
        std::string what, vendor, product, iface;
        int ifNum, ifCount;
        std::string serial;
        int score;
    } cases[] = {
        {"IC-7300 with its CP2102", "Silicon Labs", "CP2102 USB to UART Bridge Controller", "", 0, 1, "IC-7300 03001234", 100},
        {"bare CP210x", "Silicon Labs", "CP2102N USB to UART Bridge Controller", "", 0, 1, "0001", 50},
        {"IC-7610 first port", "Silicon Labs", "CP2105 Dual USB to UART Bridge", "Enhanced COM Port", 0, 2, "IC-7610 12345", 120},
        {"IC-7610 second port", "Silicon Labs", "CP2105 Dual USB to UART Bridge", "Standard COM Port", 1, 2, "IC-7610 12345", 1},
        {"Yaesu dual bridge, CAT port", "Silicon Labs", "CP2105 Dual USB to UART Bridge Controller", "Enhanced COM Port", 0, 2, "00A1B2C3", 10},
    };
    for (auto& c : cases) {
        std::vector<PortInfo> one = {{"/dev/ttyUSB0", platform::friendlySerialName(c.vendor, c.product, c.iface, c.ifNum,
                                                                                  c.ifCount, c.serial, "/dev/ttyUSB0")}};
        rankPorts(one);
        EXPECT_EQ(one[0].score, c.score) << c.what << ": " << one[0].name;
        EXPECT_TRUE(one[0].name.ends_with(" (ttyUSB0)")) << one[0].name;
    }
}

TEST(ListPorts, ExtraPortsFromTheEnvironment) {
    // Entries are split at semicolons into path=name. The empty entry is skipped, /tmp/c has no
    // name and gets its path instead, and the second /tmp/b is dropped in favour of the first.
    ScopedEnv extra("KVN_EXTRA_PORTS", "/tmp/a=USB adapter;/tmp/b=IC-7300 (rigsim);;/tmp/c;/tmp/b=duplicate");
    auto ports = listPorts();
    std::vector<std::string> names;
    // Real serial ports of the test machine may be listed too, so they are filtered out before
    // comparing.
    for (auto& p : ports)
        if (p.port.starts_with("/tmp/")) names.push_back(p.port + "=" + p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"/tmp/b=IC-7300 (rigsim)", "/tmp/a=USB adapter", "/tmp/c=/tmp/c"}));
    // The lookup ignores letter case.
    ASSERT_TRUE(portByName(ports, "/TMP/B"));
    EXPECT_FALSE(portByName(ports, "/tmp/x"));
    // The JSON form carries port, name and icom, but not the score.
    nlohmann::ordered_json j = ports.front();
    EXPECT_EQ(j.dump(), R"j({"port":"/tmp/b","name":"IC-7300 (rigsim)","icom":true})j");
}

}  // namespace
}  // namespace kvn::test
