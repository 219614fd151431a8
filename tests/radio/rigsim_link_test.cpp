// The radio link against the simulator on a real pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "platform/platform.hpp"
#include "platform/serial.hpp"
#include "radio/connect.hpp"
#include "radio/routes.hpp"
#include "support/event_log.hpp"
#include "support/fs_helpers.hpp"
#include "support/rigsim.hpp"

namespace kvn::test {
namespace {

using namespace std::chrono_literals;

// Members are destroyed in reverse order, so the event log and the link go before the hub and
// directory they were built on. Keep the hub and directory declared first.
class RigsimLinkTest : public ::testing::Test {
protected:
    TempDir dir;
    Hub hub;
    RadioLink link{hub, dir.path()};
    EventLog events{hub};

    // The simulator's port is put in the environment just for the duration of the connect, so the
    // port search can find it. The model has to be set before radioConnect runs. The defaults,
    // auto, 0 and an empty address, leave port, speed and address to the search.
    Result<nlohmann::ordered_json> connectTo(const Rigsim& sim, const std::string& port = "auto", int baud = 0,
                                             const std::string& addr = "", const std::string& model = "ic7300") {
        ScopedEnv extra("KVN_EXTRA_PORTS", sim.extraPort());
        link.setModel(model);
        return radioConnect(link, port, baud, addr);
    }
};

TEST_F(RigsimLinkTest, FindsTheRadio) {
    // Baud 0 and an empty address mean no preference. A typed address is accepted with spaces
    // around it, and one that is not hexadecimal does not fail the connect: with zz the radio is
    // still found at B6.
    struct Case {
        std::string what;
        std::vector<std::string> sim;
        std::string model, addr;
        int baud;
        std::string expectAddr;
        int expectBaud;
    } cases[] = {
        {"default IC-7300", {}, "ic7300", "", 0, "94", 115200},
        {"IC-7300 at B6", {"--addr", "B6"}, "ic7300", "", 0, "B6", 115200},
        {"echo back on", {"--echo"}, "ic7300", "auto", 0, "94", 115200},
        {"address typed by the user", {"--addr", "98"}, "ic7300", " 98 ", 0, "98", 115200},
        {"address that is not hexadecimal", {"--addr", "B6"}, "ic7300", "zz", 0, "B6", 115200},
        {"requested speed first", {"--baud", "38400"}, "ic7300", "", 38400, "94", 38400},
        {"IC-705", {"--model", "ic705"}, "ic705", "", 0, "A4", 115200},
    };
    // The link is shared by the cases while the simulator is new in each, so the session is closed
    // at the end of a pass. The remembered port is compared with the current simulator's link
    // every time, which shows that a successful connect stores it.
    for (auto& c : cases) {
        Rigsim sim(c.sim);
        auto reply = connectTo(sim, "auto", c.baud, c.addr, c.model);
        ASSERT_TRUE(reply) << c.what << ": " << reply.error().msg;
        EXPECT_EQ((*reply)["addr"], c.expectAddr) << c.what;
        EXPECT_EQ((*reply)["baud"], c.expectBaud) << c.what;
        EXPECT_EQ((*reply)["port"], sim.link()) << c.what;
        EXPECT_EQ(loadLastPort(link), sim.link());
        link.close("Disconnesso");
    }
}

TEST_F(RigsimLinkTest, SpeedsAreTriedInOrder) {
    // 9600 is not the first speed tried, so the search has to work through the faster ones before
    // it gets an answer.
    Rigsim sim({"--baud", "9600"});
    auto reply = connectTo(sim);
    ASSERT_TRUE(reply) << reply.error().msg;
    EXPECT_EQ((*reply)["baud"], 9600);
    std::vector<std::string> tried;
    // The speed is cut out as the five characters after " a ", counted from the search message.
    // That is why 115200 appears as 11520 and 9600 keeps the space that follows it.
    for (auto& e : events.settle(100ms))
        if (auto at = e.find("Ricerca radio su"); at != std::string::npos) tried.push_back(e.substr(e.find(" a ", at) + 3, 5));
    EXPECT_EQ(tried, (std::vector<std::string>{"11520", "19200", "9600 "}));
}

TEST_F(RigsimLinkTest, SleepingRadioOnTheLastPortIsSwitchedOn) {
    Rigsim sim({"--standby", "--boot-delay", "800"});
    // The port is stored as the last one used before connecting, because the wake-up under test
    // concerns a remembered port.
    saveLastPort(link, sim.link());
    auto reply = connectTo(sim);
    ASSERT_TRUE(reply) << reply.error().msg;
    // The reply tells the caller that the radio had to be switched on, and the first event must
    // already announce the attempt, naming the port.
    EXPECT_EQ((*reply)["poweredOn"], true);
    auto all = events.settle(100ms);
    ASSERT_FALSE(all.empty());
    EXPECT_NE(all.front().find("La radio non risponde su " + sim.link() + ": provo ad accenderla…"), std::string::npos)
        << all.front();
}

TEST_F(RigsimLinkTest, FramesArriveInOrderAndAreAnswered) {
    Rigsim sim;
    ASSERT_TRUE(connectTo(sim));
    events.clear();
    // 1000 settings in batches below the queue's 256, then a read-back.
    for (int batch = 0; batch < 10; ++batch) {
        std::string body;
        // The frequency travels as decimal digits packed two to a byte, lowest pair first. For n =
        // 537 the line holds 37 05 00 14 00, which reads backwards as 0014000537 Hz, or 14.000537
        // MHz.
        for (int i = 0; i < 100; ++i) {
            int n = batch * 100 + i;  // 14.000000-14.000999 MHz
            char frame[64];
            std::snprintf(frame, sizeof frame, "FE FE 94 E0 05 %02d %02d 00 14 00 FD\n", n % 100, n / 100);
            body += frame;
        }
        // The return value is the number of frames accepted from the text, one per line here.
        EXPECT_EQ(queueFrames(link, body), 100);
        // The log is not cleared between batches, so the target grows: 100 events after the first
        // batch, 200 after the second. Waiting for the answers lets the queue drain before the
        // next hundred frames; posting all 1000 at once could overrun its 256 places.
        events.waitFor(static_cast<std::size_t>(batch + 1) * 100);  // a page keeps reading its events
    }
    // Frames are accepted without spaces between the bytes as well. The last setting was n = 999,
    // so the read-back must contain 99 09 00 14 00.
    EXPECT_EQ(queueFrames(link, "FEFE94E003FD"), 1);
    EXPECT_FALSE(events.waitForText("fefee09403" "9909001400fd", 5s).empty()) << "the last frequency set wins";
    auto all = events.settle(300ms);
    // FB is the radio's acknowledgement. Counting exactly 1000 shows that no setting was lost and
    // none was answered twice.
    auto oks = std::count_if(all.begin(), all.end(), [](auto& e) { return e.find("fefee094fbfd") != std::string::npos; });
    EXPECT_EQ(oks, 1000);
}

TEST_F(RigsimLinkTest, VanishingRadioEndsTheSessionAndTheNextConnectWorks) {
    {
        Rigsim sim;
        ASSERT_TRUE(connectTo(sim));
        events.clear();
        // This signal makes the simulated radio disappear while the session is open.
        sim.signal(SIGUSR2);
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(events.waitForText("Radio scollegata o porta in errore", 2s).empty());
        EXPECT_FALSE(events.waitForText("\"connected\":false", 1s).empty());
        // The two waits could take three seconds together, so this tighter limit is what requires
        // the loss to be noticed quickly.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    }
    // The first simulator has left its scope by now, and the same link must accept a new one
    // without having been closed by the test.
    Rigsim again;
    EXPECT_TRUE(connectTo(again));
}

TEST_F(RigsimLinkTest, PowerFramesOnAConnectedRadio) {
    Rigsim sim;
    ASSERT_TRUE(connectTo(sim));
    ASSERT_TRUE(radioPower(link, false, "", 0));
    // Queueing still succeeds with the radio off: the count says that the frame was accepted for
    // sending, not that it was answered. An empty result from waitForText means that the time ran
    // out.
    EXPECT_EQ(queueFrames(link, "FEFE94E003FD"), 1);
    EXPECT_TRUE(events.waitForText("fefee09403", 1s).empty()) << "a radio switched off is silent";
    ASSERT_TRUE(radioPower(link, true, "", 0));
    std::this_thread::sleep_for(2500ms);  // boot
    // Whatever arrived during the boot is discarded, so the wait below can be satisfied only by an
    // event logged from here on.
    events.clear();
    EXPECT_EQ(queueFrames(link, "FEFE94E003FD"), 1);
    EXPECT_FALSE(events.waitForText("fefee09403", 2s).empty()) << "switched on again";
}

TEST_F(RigsimLinkTest, BusyPortIsNamed) {
    Rigsim sim;
    ScopedEnv extra("KVN_EXTRA_PORTS", sim.extraPort());
    // This handle must stay alive until radioConnect has returned, since it is what keeps the port
    // busy.
    auto held = platform::openSerial(sim.link(), 115200);
    ASSERT_TRUE(held);
    link.setModel("ic7300");
    auto reply = radioConnect(link, "auto", 0, "");
    // With its one simulated port taken, the automatic search must give the reason and the port
    // name instead of a general message that no radio was found.
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().msg,
              "la porta " + sim.link() + " è già usata da un altro programma (WSJT-X, fldigi, log…): chiudilo e riprova");
}

}  // namespace
}  // namespace kvn::test

namespace kvn::test {
namespace {

// Hamlib's own IC-7300 backend between us and the simulator.
TEST_F(RigsimLinkTest, ThroughHamlibToTheSimulator) {
    // The test needs the external rigctld program and is skipped, not failed, on machines without
    // it.
    if (platform::findOnPath("rigctld").empty()) GTEST_SKIP() << "rigctld is not installed";
    Rigsim sim;
    link.setHamlibConfig({3073, "Icom IC-7300", 115200, "RIG", "", ""});
    auto reply = connectTo(sim, sim.link(), 0, "", "hamlib");
    ASSERT_TRUE(reply) << reply.error().msg;
    // Through Hamlib the link reports the address E8, so the frames below are sent to E8 and their
    // answers come from E8.
    EXPECT_EQ((*reply)["addr"], "E8");
    EXPECT_EQ((*reply)["radio"], "Icom IC-7300");

    events.clear();
    // 00 40 07 14 00 read backwards is 0014074000 Hz, or 14.074 MHz. The acknowledgement is
    // awaited before the read-back, which must return the same five bytes.
    EXPECT_EQ(queueFrames(link, "FEFEE8E0050040071400FD"), 1);
    EXPECT_FALSE(events.waitForText("fefee0e8fbfd").empty());
    EXPECT_EQ(queueFrames(link, "FEFEE8E003FD"), 1);
    EXPECT_FALSE(events.waitForText("fefee0e8030040071400fd", 5s).empty());
    EXPECT_EQ(queueFrames(link, "FEFEE8E00603FD"), 1);  // CW
    // Command 04 reads the mode back. The answer holds 03, the CW just set, followed by the filter
    // number 01.
    EXPECT_EQ(queueFrames(link, "FEFEE8E004FD"), 1);
    EXPECT_FALSE(events.waitForText("fefee0e8040301fd", 5s).empty());
    link.close("Disconnesso");
}

}  // namespace
}  // namespace kvn::test

namespace kvn::test {
namespace {

TEST_F(RigsimLinkTest, NetworkRadio) {
    struct Case {
        std::string what;
        std::vector<std::string> sim;
        std::string pass;
        std::string error;  // empty: connects
    } cases[] = {
        {"right credentials", {}, "secret", ""},
        {"wrong password", {}, "wrong", "nome utente o password errati (sono quelli impostati nel menu Rete della radio)"},
        {"streams refused", {"--lan-refuse"}, "secret", "la radio ha rifiutato i flussi CI-V/audio (già in uso?)"},
    };
    for (auto& c : cases) {
        // Port 0 lets the system choose a free port, so the real number has to be taken from the
        // simulator before the link is configured.
        std::vector<std::string> options = {"--lan", "127.0.0.1:0", "--user", "korvane", "--pass", "secret"};
        options.insert(options.end(), c.sim.begin(), c.sim.end());
        Rigsim sim(options);
        ASSERT_GT(sim.lanPort(), 0);
        link.setModel("ic7300");
        link.setLanConfig({"127.0.0.1", sim.lanPort(), "korvane", c.pass});
        auto reply = radioConnect(link, "LAN", 0, "");
        // In the failing cases the exact message matters, since it tells a wrong password from
        // refused streams. The checks further down need a connection, so the loop moves on.
        if (!c.error.empty()) {
            ASSERT_FALSE(reply) << c.what;
            EXPECT_EQ(reply.error().msg, c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(reply) << c.what << ": " << reply.error().msg;
        EXPECT_EQ((*reply)["port"], "rete · 127.0.0.1");
        EXPECT_EQ((*reply)["lan"], true);
        EXPECT_EQ((*reply)["addr"], "94");
        EXPECT_FALSE((*reply)["radio"].get<std::string>().empty());

        events.clear();
        // Setting and read-back go in one text separated by a newline and are counted as two
        // frames. Finding the new frequency in the answer also shows that they were handled in
        // order.
        EXPECT_EQ(queueFrames(link, "FEFE94E0050040071400FD\nFEFE94E003FD"), 2);
        EXPECT_FALSE(events.waitForText("fefee094030040071400fd", 3s).empty());

        auto lan = link.lanCurrent();
        ASSERT_TRUE(lan);
        // Received audio is handed out through listeners, and one block within two seconds is
        // enough here. The listener is removed again before the session closes.
        auto listener = lan->addListener();
        EXPECT_TRUE(listener->popFor(2s)) << "the radio's audio flows";
        lan->removeListener(listener);
        link.close("Disconnesso");
    }
}

TEST_F(RigsimLinkTest, YaesuRadio) {
    Rigsim sim({"--model", "ft991a"});
    // The link still speaks CI-V frames to its callers although the radio uses Yaesu CAT. Address
    // FA stands for the radio, in the reply as in the frames below.
    auto reply = connectTo(sim, "auto", 0, "", "ft991a");
    ASSERT_TRUE(reply) << reply.error().msg;
    EXPECT_EQ((*reply)["addr"], "FA");
    EXPECT_EQ((*reply)["baud"], 38400);
    EXPECT_FALSE(events.waitForText("FT-991A trovata su " + sim.link() + " a 38400 baud (CAT Yaesu)").empty());

    events.clear();
    EXPECT_EQ(queueFrames(link, "FEFEFAE0050040071400FD\nFEFEFAE003FD\nFEFEFAE01502FD"), 3);
    EXPECT_FALSE(events.waitForText("fefee0fa030040071400fd", 3s).empty());
    // Only the start of the meter answer is compared, because its value is not fixed by this test.
    EXPECT_FALSE(events.waitForText("fefee0fa1502", 3s).empty()) << "the S-meter answers";
    link.close("Disconnesso");
}

}  // namespace
}  // namespace kvn::test

#include <fstream>
#include <random>

#include "support/test_server.hpp"

namespace kvn::test {
namespace {

// 48 kHz 16-bit mono PCM in a WAV file.
void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
    // The integers are written as they lie in memory, so the header and samples come out right on
    // a little-endian machine, which is what WAV requires.
    auto le32 = [](std::ofstream& o, std::uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](std::ofstream& o, std::uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream o(path, std::ios::binary);
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own first 8 bytes, so it is the remaining 36 bytes of header
    // plus the data. Twelve seconds, 576000 samples, make 1152000 data bytes and a size of
    // 1152036.
    o.write("RIFF", 4), le32(o, 36 + bytes), o.write("WAVEfmt ", 8), le32(o, 16), le16(o, 1), le16(o, 1);
    // 96000 is the byte rate, 48000 samples of 2 bytes; the following 2 and 16 are bytes per
    // sample frame and bits per sample.
    le32(o, 48000), le32(o, 96000), le16(o, 2), le16(o, 16), o.write("data", 4), le32(o, bytes);
    o.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

TEST(RigsimNetworkAudio, TheRadiosSamplesArriveBitExact) {
    TempDir files;
    // Twelve seconds, longer than the ten compared below. The fixed seed gives the same noise on
    // every run, and noise hardly repeats, so a short piece of it identifies one position.
    std::vector<std::int16_t> samples(48000 * 12);
    std::mt19937 rng(7);
    for (auto& s : samples) s = static_cast<std::int16_t>(rng());
    writeWav(files.path() / "noise.wav", samples);

    Rigsim sim({"--lan", "127.0.0.1:0", "--user", "korvane", "--pass", "secret", "--audio",
                (files.path() / "noise.wav").string()});
    TempDir dir;
    TestServer srv(dir.path());
    srv.host.radio.setModel("ic7300");
    srv.host.radio.setLanConfig({"127.0.0.1", sim.lanPort(), "korvane", "secret"});
    ASSERT_TRUE(radioConnect(srv.host.radio, "LAN", 0, ""));

    const std::size_t want = 48000 * 2 * 10;  // ten seconds
    std::string got;
    auto c = srv.client();
    c.set_read_timeout(std::chrono::seconds(15));
    // The stream has no natural end here. Returning false from the receiver makes the client stop,
    // so the result of Get is not checked and the amount received is tested instead.
    c.Get("/api/lan/audio", [&](const char* data, std::size_t n) {
        got.append(data, n);
        return got.size() < want;
    });
    ASSERT_GE(got.size(), want);
    // The last chunk may run past the target, so the surplus is cut off before comparing.
    got.resize(want);

    // The file plays in a loop: find where the stream started and compare.
    std::string file(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    // Playback may start near the end of the file and wrap round. With two copies in a row, a
    // start anywhere in the first 1152000 bytes still has the 960000 compared bytes after it.
    std::string looped = file + file;
    // 64 bytes are 32 samples. An odd offset would mean that the stream began in the middle of a
    // sample.
    auto at = looped.find(got.substr(0, 64));
    ASSERT_NE(at, std::string::npos) << "the first samples are not from the file";
    EXPECT_EQ(at % 2, 0u);
    EXPECT_TRUE(looped.compare(at, want, got) == 0) << "ten seconds of audio differ from the file";
    srv.host.radio.close("");
}

}  // namespace
}  // namespace kvn::test

namespace kvn::test {
namespace {

// One packet in twenty lost each way: missing packets are asked for again,
// so no query goes unanswered and transmit audio arrives whole.
TEST(RigsimNetworkLoss, SixtySecondsAtFivePercentLoss) {
    TempDir files;
    const auto recording = files.path() / "tx.wav";
    Rigsim sim({"--lan", "127.0.0.1:0", "--user", "k", "--pass", "k", "--lan-drop", "0.05", "--seed", "3",
                "--record-tx", recording.string()});
    TempDir dir;
    Hub hub;
    RadioLink link{hub, dir.path()};
    link.setModel("ic7300");
    link.setLanConfig({"127.0.0.1", sim.lanPort(), "k", "k"});
    auto reply = radioConnect(link, "LAN", 0, "");
    ASSERT_TRUE(reply) << reply.error().msg;
    auto lan = link.lanCurrent();
    auto listener = lan->addListener();

    // Transmit audio: 100 blocks of a counting pattern, paced by the session.
    Bytes sent;
    for (int b = 0; b < 100; ++b) {
        // The local variable named lan does not hide the namespace here, since a name before :: is
        // looked up among namespaces and types.
        Bytes block(lan::kAudioBlock);
        for (std::size_t i = 0; i < block.size(); i += 2) {
            // The counter wraps at 65536: block 69 starts at 66240, which is stored as 704. A
            // missing or swapped block would therefore show up as a break in the pattern.
            auto v = static_cast<std::uint16_t>(b * 960 + i / 2);
            block[i] = static_cast<std::uint8_t>(v);
            block[i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        sent.insert(sent.end(), block.begin(), block.end());
        while (!lan->txAudio.tryPush(block)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Silence after it: the loss of a stream's very last packet shows only
    // when a later one arrives (the audio stream sends no idle packets).
    for (int b = 0; b < 5; ++b)
        while (!lan->txAudio.tryPush(Bytes(lan::kAudioBlock, 0))) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    EventLog events(hub);
    int unanswered = 0, asked = 0;
    std::size_t audioBytes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        // Clearing before each query keeps an earlier answer from being counted for this one.
        events.clear();
        ++asked;
        queueFrames(link, "FEFE94E003FD");
        // A lost packet shows when the next one arrives; with nothing else to
        // send that is an idle packet a second later, which may be lost too:
        // recovering can take a few seconds, but must never fail.
        if (events.waitForText("fefee09403", std::chrono::seconds(6)).empty()) ++unanswered;
        while (auto p = listener->tryPop()) audioBytes += p->size();
    }
    lan->removeListener(listener);
    EXPECT_EQ(unanswered, 0) << "of " << asked << " queries";
    // This asks for at least 50 seconds' worth of audio out of the 60.
    EXPECT_GT(audioBytes, 48000u * 2 * 50) << "the radio's audio kept flowing";
    link.close("Disconnesso");
    // Gives the simulator time to finish writing the recording before it is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::string wav = readFile(recording);
    ASSERT_GT(wav.size(), 44u);
    // Skips the 44-byte WAV header. The recording may be longer than the pattern because of the
    // silence sent after it, so only the beginning is compared.
    std::string data = wav.substr(44);
    ASSERT_GE(data.size(), sent.size());
    EXPECT_TRUE(data.compare(0, sent.size(), std::string(sent.begin(), sent.end())) == 0)
        << "transmit audio arrives whole and in order";
}

}  // namespace
}  // namespace kvn::test
