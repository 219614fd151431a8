/*
 * Tests `HamlibPort` without a daemon: CI-V frames go in through `write`, rigctld commands come
 * out to a scripted `FakeRig`, and the replies are read back as CI-V. The tests compare both ends,
 * the commands recorded in `sent` and the reply frames in hex. `open` must come first in a test
 * that uses the port, since it scripts the fake and builds the port around it. Failures the port
 * announces are gathered in `reports`.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "cat/hamlib_port.hpp"

namespace kvn::test {
namespace {

using namespace std::chrono_literals;

// A scripted daemon: answers by command, records what was sent.
class FakeRig : public RigLink {
public:
    // Replies by exact command text, so "l AF" and "L AF 0.502" are separate entries.
    std::map<std::string, RigReply> answers;
    std::vector<std::string> sent;
    RigReply exchange(const std::string& cmd, std::chrono::milliseconds) override {
        sent.push_back(cmd);
        // A scripted answer wins over the defaults. Without one, "F 14075000" succeeds because it
        // starts with a capital and has more than one character, while "f" fails with -11.
        if (auto it = answers.find(cmd); it != answers.end()) return it->second;
        if (cmd.size() > 1 && std::isupper(static_cast<unsigned char>(cmd[0]))) return {};  // settings succeed
        return {{}, -11, "errore Hamlib"};
    }
    bool isDead() override { return false; }
    std::string lastLog() override { return "nessun messaggio"; }
    void stop() override {}
    int count(const std::string& cmd) const { return static_cast<int>(std::count(sent.begin(), sent.end(), cmd)); }
};

RigReply ok(std::vector<std::string> lines) { return {std::move(lines), 0, ""}; }

class HamlibPortTest : public ::testing::Test {
protected:
    // Not owned: the port holds the fake, so this pointer is good only until the next `open`
    // replaces the port.
    FakeRig* rig = nullptr;
    std::vector<std::string> reports;
    std::unique_ptr<HamlibPort> port;

    void open(std::vector<std::string> caps, std::map<std::string, RigReply> answers = {}) {
        auto r = std::make_unique<FakeRig>();
        rig = r.get();
        rig->answers = std::move(answers);
        // Scripted before the port is built, because the capabilities are the first thing it asks
        // for. Empty `caps` means the dump is refused, not that it lists nothing.
        rig->answers["\\dump_caps"] = caps.empty() ? RigReply{{}, -11, "errore Hamlib"} : ok(caps);
        port = std::make_unique<HamlibPort>(std::move(r), [this](const std::string& m) { reports.push_back(m); });
    }
    // Writes one frame without waiting for replies.
    void push(const std::string& hexBody) { ASSERT_TRUE(port->write(*fromHex("fefee8e0" + hexBody + "fd"))); }
    // Writes one frame to the radio and returns the replies, as hex.
    std::vector<std::string> send(const std::string& hexBody) {
        auto frame = *fromHex("fefee8e0" + hexBody + "fd");
        EXPECT_TRUE(port->write(frame));
        std::vector<std::string> out;
        std::uint8_t buf[64];
        // Takes one reply per read until a read comes back empty or fails, so a frame that gets no
        // answer gives an empty list.
        for (;;) {
            auto n = port->read(buf);
            if (!n || *n == 0) break;
            out.push_back(toHexLower(std::span(buf, *n)));
        }
        return out;
    }
};

TEST_F(HamlibPortTest, FrequencyIsCachedUntilASetting) {
    open({}, {{"f", ok({"Frequency: 14074000"})}});
    // `push` is used because the draining in `send` waits out about 200 ms of silence, longer than
    // the cache lives.
    push("03");
    std::this_thread::sleep_for(100ms);
    push("03");
    EXPECT_EQ(rig->count("f"), 1) << "answers younger than 150 ms come from the cache";
    std::uint8_t buf[64];
    // Both queries get a reply, although the rig was asked once.
    for (int i = 0; i < 2; ++i) {
        auto n = port->read(buf);
        ASSERT_TRUE(n);
        EXPECT_EQ(toHexLower(std::span(buf, *n)), "fefee0e8030040071400fd");
    }
    push("050050071400");
    EXPECT_EQ(rig->sent.back(), "F 14075000");
    push("03");
    EXPECT_EQ(rig->count("f"), 2) << "a setting empties the cache";
    // Just past the 150 ms limit, so the next query has to reach the rig again.
    std::this_thread::sleep_for(160ms);
    push("03");
    EXPECT_EQ(rig->count("f"), 3);
}

TEST_F(HamlibPortTest, ModesAndData) {
    struct Case {
        std::string what;
        std::vector<std::string> caps;
        std::string expectedSet;
    } cases[] = {
        {"PKTUSB listed", {"Mode list: USB LSB PKTUSB USB-D"}, "M PKTUSB -1"},
        {"only USB-D listed", {"Mode list: USB LSB USB-D"}, "M USB-D -1"},
        {"neither listed", {"Mode list: USB LSB CW"}, "M USB -1"},
        {"nothing known", {}, "M PKTUSB -1"},
    };
    // The first data mode the rig lists is used, PKTUSB before USB-D, then plain USB. With no list
    // at all PKTUSB is tried anyway.
    for (auto& c : cases) {
        open(c.caps, {{"m", ok({"Mode: USB", "Passband: 2400"})}});
        EXPECT_EQ(send("1a0601"), std::vector<std::string>{"fefee0e8fbfd"}) << c.what;
        EXPECT_EQ(rig->sent.back(), c.expectedSet) << c.what;
    }
    // One Hamlib mode name splits into two CI-V answers: PKTUSB is mode 01 in reply to 04 and data
    // flag 01 in reply to 1A 06.
    open({}, {{"m", ok({"Mode: PKTUSB", "Passband: 2400"})}});
    EXPECT_EQ(send("04"), std::vector<std::string>{"fefee0e8040101fd"});
    EXPECT_EQ(send("1a06"), std::vector<std::string>{"fefee0e81a060101fd"});
    // CW has no data variant, so the plain name is sent even though the rig was in a data mode.
    send("0603");
    EXPECT_EQ(rig->sent.back(), "M CW -1");
}

TEST_F(HamlibPortTest, ModeNameMapping) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        bool data;
    } cases[] = {{"PKTLSB", 0x00, true}, {"usb-d", 0x01, true}, {"SAM", 0x02, false}, {"CW", 0x03, false},
                 {"RTTYR", 0x08, false}, {"PKTFM", 0x05, true}, {"WFM", 0x05, false}, {"FT8", 0x01, false}};
    // Names match in either case, and an unknown one such as FT8 counts as USB without data. The
    // other direction also falls back to USB, as 0x09 shows.
    for (auto& c : cases) EXPECT_EQ(hamlibModeToIcom(c.name), std::make_pair(c.mode, c.data)) << c.name;
    EXPECT_EQ(icomToHamlibMode(0x03, true, {}), "CW");
    EXPECT_EQ(icomToHamlibMode(0x09, false, {}), "USB");
}

TEST_F(HamlibPortTest, LevelConversions) {
    open({}, {{"l AF", ok({"0.502000"})}, {"l CWPITCH", ok({"600"})}});
    // CI-V levels run from 0 to 255 in BCD, so 0255 is the top of the pitch range.
    send("14090255");
    EXPECT_EQ(rig->sent.back(), "L CWPITCH 900");
    // 128 / 255 is 0.50196, sent with three decimals. Reading 0.502 back gives 128.01, which
    // rounds to the same 128.
    send("14010128");
    EXPECT_EQ(rig->sent.back(), "L AF 0.502");
    EXPECT_EQ(send("1401"), std::vector<std::string>{"fefee0e814010128fd"});
    // (600 - 300) / 600 × 255 is 127.5, rounded up to 128.
    EXPECT_EQ(send("1409"), std::vector<std::string>{"fefee0e814090128fd"}) << "600 Hz is half of 300-900";
    EXPECT_TRUE(send("1499").empty()) << "a level we do not map";
}

TEST_F(HamlibPortTest, MeterScales) {
    struct Case {
        double v;
        int meter;
    } strength[] = {{-54, 0}, {-60, 0}, {0, 120}, {60, 241}, {100, 255}, {-27, 60}},
      swr[] = {{1.0, 0}, {1.5, 48}, {2.0, 80}, {3.0, 120}, {10, 255}};
    // Strength is in dB: -54 and below give 0, and -27, halfway to 0 dB, gives 60, half of 120.
    // The top is capped at 255.
    for (auto& c : strength) EXPECT_EQ(strengthToMeter(c.v), c.meter) << c.v;
    // The SWR scale is not one straight line: 1.0 to 1.5 covers 48 steps, 1.5 to 2.0 only 32.
    for (auto& c : swr) EXPECT_EQ(swrToMeter(c.v), c.meter) << c.v;

    open({}, {{"l STRENGTH", ok({"0"})}});
    EXPECT_EQ(send("1502"), std::vector<std::string>{"fefee0e815020120fd"});
}

TEST_F(HamlibPortTest, OptionalQueriesAreMutedCoreQueriesAreNot) {
    open({});
    rig->answers["l STRENGTH"] = {{}, -5, "errore Hamlib"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(send("1406").empty());
        send("1502");
        std::this_thread::sleep_for(130ms);
    }
    // "l NR" fails with -11 and is not asked again. "l STRENGTH" times out with -5 and is still
    // asked in each round, but its failure is reported once.
    EXPECT_EQ(rig->count("l NR"), 1);
    EXPECT_EQ(rig->count("l STRENGTH"), 3);
    EXPECT_EQ(reports, std::vector<std::string>{
                           "Hamlib: «l STRENGTH» non riuscito (errore -5: nessuna risposta dalla radio (timeout))"});
}

TEST_F(HamlibPortTest, FailedSettingsAreToldOnceAndStillAnsweredOK) {
    open({});
    // Overrides the fake's default, under which "T 1" would succeed.
    rig->answers["T 1"] = {{}, -9, "errore Hamlib"};
    EXPECT_EQ(send("1c0001"), std::vector<std::string>{"fefee0e8fbfd"});
    EXPECT_EQ(send("1c0001"), std::vector<std::string>{"fefee0e8fbfd"});
    EXPECT_EQ(reports, std::vector<std::string>{"Hamlib: «T 1» non riuscito (comando rifiutato dalla radio)"});
}

TEST_F(HamlibPortTest, CapabilitiesDecideWhatIsAsked) {
    open({});  // empty dump: levels and functions are tried, tuner and RIT are not
    send("1c01");
    send("2101");
    send("2100");
    send("1640");
    // Tuner and RIT queries never reach the rig; only the function query for 16 40 does.
    EXPECT_EQ(rig->sent, (std::vector<std::string>{"\\dump_caps", "u NR"}));

    open({"Get functions: TUNER RIT NB", "Get level: AF(0..1/0) STRENGTH PREAMP", "Can get RIT: Y", "Preamp: 10dB 20dB",
          "Attenuator: None"},
         {{"u TUNER", ok({"1"})}, {"j", ok({"RIT: -120"})}, {"l PREAMP", ok({"20"})}});
    EXPECT_EQ(send("1c01"), std::vector<std::string>{"fefee0e81c0101fd"});
    // The offset is BCD with the low pair first, then a sign byte: 20 01 01 is 0120 and negative,
    // so -120. The setting below, 02 01 01, gives -102 the same way.
    EXPECT_EQ(send("2100"), std::vector<std::string>{"fefee0e82100200101fd"});
    EXPECT_TRUE(send("1406").empty()) << "NR is not a readable level here";
    // The reply carries the position in the preamp list, not the gain: 20 dB is the second entry,
    // so 02. Position 03 is past the end of the list and selects the last entry, 20.
    EXPECT_EQ(send("1602"), std::vector<std::string>{"fefee0e8160202fd"});
    send("160203");
    EXPECT_EQ(rig->sent.back(), "L PREAMP 20");
    // No attenuator steps are listed, and 11 01 is sent as 20.
    send("1101");
    EXPECT_EQ(rig->sent.back(), "L ATT 20");
    send("2100020101");
    EXPECT_EQ(rig->sent.back(), "J -102");
}

TEST_F(HamlibPortTest, FramingToleratesNoiseAndSplits) {
    open({}, {{"f", ok({"Frequency: 7074000"})}});
    // The frame arrives in two writes, and the first succeeds although nothing can be answered
    // yet. The second ends with a spare FD, which must not spoil the reply.
    ASSERT_TRUE(port->write(*fromHex("fefee8e0")));
    ASSERT_TRUE(port->write(*fromHex("03fdfd")));
    std::uint8_t buf[64];
    auto n = port->read(buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(toHexLower(std::span(buf, *n)), "fefee0e8030040070700fd");
    port->close();
    EXPECT_EQ(port->read(buf).error().msg, "porta chiusa");
}

}  // namespace
}  // namespace kvn::test
