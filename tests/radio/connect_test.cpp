/*
 * Tests how a serial port is chosen and what the user is told when connecting or powering on
 * fails. Port lists are either built by hand or injected through the KVN_EXTRA_PORTS variable,
 * with pseudo-terminals in the place of real radios. candidatePorts and powerPort are called
 * directly; radioConnect and radioPower are run on the whole path up to their error text or, for
 * power on, up to the bytes written.
 */
#include <gtest/gtest.h>

#include "radio/connect.hpp"
#include "support/fs_helpers.hpp"
#include "support/log_capture.hpp"
#include "support/pty.hpp"

namespace kvn::test {
namespace {

std::vector<std::string> names(const std::vector<PortInfo>& ports) {
    std::vector<std::string> out;
    for (auto& p : ports) out.push_back(p.port);
    return out;
}

PortInfo port(const char* name, const char* friendly) {
    std::vector<PortInfo> one = {{name, friendly}};
    // Ranked like a listed port, because the choice of candidates depends on what rankPorts works
    // out from the friendly name.
    rankPorts(one);
    return one.front();
}

class ConnectTest : public ::testing::Test {
protected:
    TempDir dir;
    Hub hub;
    RadioLink link{hub, dir.path()};
};

TEST_F(ConnectTest, CandidatePorts) {
    const auto radio = port("COM5", "IC-7300 (COM5)");
    const auto usb = port("COM3", "USB Serial (COM3)");
    const auto other = port("COM4", "Communications Port (COM4)");
    const auto radio2 = port("COM8", "Silicon Labs CP210x (COM8)");
    const auto portB = port("COM11", "Silicon Labs IC-7610 PORT B (COM11)");
    const auto portA = port("COM10", "Silicon Labs IC-7610 PORT A (COM10)");
    const auto enhanced = port("COM7", "Silicon Labs Dual CP2105: Enhanced COM Port (COM7)");
    // With one radio port, auto tries every port, the radio's first. With two, COM5 and COM8, the
    // other ports are left out. A named port is used alone even if it isn't listed, except for
    // port B of an Icom, which puts its port A in front.
    struct Case {
        std::string what, model, requested;
        std::vector<PortInfo> listed;
        std::vector<std::string> expected;
    } cases[] = {
        {"one radio port: every port, radio first", "ic7300", "auto", {radio, usb}, {"COM5", "COM3"}},
        {"first port plus the radio ports", "ic7300", "", {radio, radio2, usb, other}, {"COM5", "COM8"}},
        {"no radio port: every port", "ic7300", "auto", {usb, other}, {"COM3", "COM4"}},
        {"named port alone", "ic7300", "COM3", {radio, usb}, {"COM3"}},
        {"named port not listed", "ic7300", "COM9", {radio}, {"COM9"}},
        {"port B: its sibling A first", "ic7610", "com11", {portA, radio, portB}, {"COM10", "COM11"}},
        {"port B of a Yaesu: no swap", "ft991a", "COM11", {portA, portB}, {"COM11"}},
        {"Yaesu automatic: Enhanced first", "ft991a", "auto", {radio, usb, enhanced}, {"COM7", "COM5", "COM3"}},
        {"nothing listed", "ic7300", "auto", {}, {}},
    };
    for (auto& c : cases) {
        link.setModel(c.model);
        // Created for each row, so that it holds only that row's messages.
        LogCapture log;
        EXPECT_EQ(names(candidatePorts(link, c.requested, c.listed)), c.expected) << c.what;
        // The colon matters: the Yaesu row starts with "port B of" and must not be held to this
        // message, as no swap takes place there.
        if (c.what.starts_with("port B:")) {
            EXPECT_EQ(log.text(), "com11 è la porta B della radio: uso la porta A (CI-V) COM10\n");
        }
    }
}

TEST_F(ConnectTest, PowerPortPrefersTheNamedThenTheLastThenTheFirstRadioPort) {
    Pty radio;
    // Entries have the form path=name and are separated by semicolons. The radio's port is listed
    // here but is not among the candidates below, so getting it back shows that the fallback
    // searches the listed ports.
    ScopedEnv extra("KVN_EXTRA_PORTS", "/tmp/x=USB serial;" + radio.path() + "=IC-7300 (test)");
    const std::vector<PortInfo> candidates = {port("/tmp/last", "USB"), port("/tmp/x", "USB serial")};
    // A named port is returned as it is, though it is neither listed nor a candidate.
    EXPECT_EQ(powerPort(link, "COM4", candidates), "COM4");
    EXPECT_EQ(powerPort(link, "auto", candidates), radio.path()) << "no last port yet";
    saveLastPort(link, "/tmp/last");
    EXPECT_EQ(loadLastPort(link), "/tmp/last");
    // The remembered port wins over the listed radio port because it is among the candidates.
    EXPECT_EQ(powerPort(link, "", candidates), "/tmp/last");
    // A remembered port that is no longer a candidate is passed over, and the choice falls back to
    // the radio port.
    saveLastPort(link, "/tmp/elsewhere");
    EXPECT_EQ(powerPort(link, "", candidates), radio.path()) << "the last port is not a candidate";
}

TEST_F(ConnectTest, FailureMessages) {
    Pty a, b;
    struct Case {
        std::string what, model, port, extra;
        // When set, both pseudo-terminals are held for the length of the row, so every candidate
        // is busy and the message must name them all.
        bool holdBoth;
        std::string error;
    } cases[] = {
        {"no port at all", "ic7300", "auto", "", false, "nessuna porta COM trovata: collega il cavo USB della radio"},
        {"every candidate busy", "ic7300", "auto", a.path() + "=USB A;" + b.path() + "=USB B", true,
         "la porta " + a.path() + ", " + b.path() +
             " è già usata da un altro programma (WSJT-X, fldigi, log…): chiudilo e riprova"},
        {"the one named port cannot open", "ic7300", "/dev/kvn-no-such-port", "", false,
         "impossibile aprire /dev/kvn-no-such-port: No such file or directory"},
        {"network link on a model without one", "ft710", "LAN", "", false,
         "la FT-710 non ha il collegamento in rete: usa il cavo USB"},
    };
    for (auto& c : cases) {
        // Set before radioConnect looks for ports, and put back at the end of the row so the next
        // one starts without it.
        ScopedEnv extra("KVN_EXTRA_PORTS", c.extra);
        // Declared inside the loop so that the ports are let go before the next row.
        std::optional<PortHolder> ha, hb;
        if (c.holdBoth) {
            ha.emplace(a.path());
            hb.emplace(b.path());
        }
        link.setModel(c.model);
        auto r = radioConnect(link, c.port, 0, "");
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().msg, c.error) << c.what;
    }
}

TEST_F(ConnectTest, SilentYaesuGetsTheCatAdvice) {
    // The port opens normally but nobody replies, so the failure comes from the missing answer and
    // not from opening the port.
    Pty silent;
    ScopedEnv extra("KVN_EXTRA_PORTS", silent.path() + "=Serial port");
    link.setModel("ft991");
    auto r = radioConnect(link, "auto", 0, "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg,
              "la FT-991 non risponde su nessuna porta e velocità: usa la porta «Enhanced COM» del cavo USB e "
              "controlla nel menu della radio CAT RATE (consigliato 38400) e CAT RTS = OFF");
}

TEST_F(ConnectTest, PowerWithoutASession) {
    struct Case {
        // The rows stop at different points: power off needs a connected radio, Hamlib refuses
        // power on before a connection, and the last one finds a port whose name doesn't mark it
        // as a radio's.
        std::string what, model;
        bool on;
        std::string port, extra, error;
    } cases[] = {
        {"off needs a radio", "ic7300", false, "auto", "", "radio non connessa"},
        {"Hamlib powers on after connecting", "hamlib", true, "auto", "",
         "con Hamlib la radio si accende dal pulsante dopo il collegamento, se il modello lo permette"},
        {"no radio port listed", "ic7300", true, "auto", "/tmp/x=USB serial", "nessuna porta della radio trovata"},
    };
    for (auto& c : cases) {
        ScopedEnv extra("KVN_EXTRA_PORTS", c.extra);
        link.setModel(c.model);
        auto r = radioPower(link, c.on, c.port, 0);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().msg, c.error) << c.what;
    }
}

TEST_F(ConnectTest, PowerOnWritesTheWakeUpSequenceToTheRadioPort) {
    Pty radio;
    ScopedEnv extra("KVN_EXTRA_PORTS", radio.path() + "=IC-7300 (test)");
    link.setModel("ic7300");
    // No session is open: the port is found by its name in the list and the speed of 9600 is given
    // explicitly.
    ASSERT_TRUE(radioPower(link, true, "auto", 9600));
    std::string got(256, '\0');
    // At 9600 baud the sequence is 25 FE plus two 7-byte frames, 39 bytes, which fits well within
    // the 256-byte buffer.
    auto n = ::read(radio.master(), got.data(), got.size());
    ASSERT_GT(n, 0);
    got.resize(static_cast<std::size_t>(n));
    Bytes bytes(got.begin(), got.end());
    // The whole sequence must match, preamble included. It addresses 0x94 and then 0xB6, while
    // 0x00 adds nothing.
    EXPECT_EQ(bytes, wakeUpSequence(9600, std::vector<std::uint8_t>{0x94, 0xB6, 0x00}));
}

}  // namespace
}  // namespace kvn::test
