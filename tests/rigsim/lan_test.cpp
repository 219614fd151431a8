// The executable as a network radio on loopback: a controller logs in,
// opens the streams, trades CI-V and audio, and meets the faults on demand.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <thread>

#include "audio.hpp"
#include "civ_helpers.hpp"
#include "lan_client.hpp"
#include "serial_client.hpp"
#include "sim_process.hpp"

namespace rigsim::test {
namespace {

using namespace std::chrono_literals;
using namespace lan;
namespace fs = std::filesystem;

// rigsim with its network server on free ports of 127.0.0.1.
struct LanSim {
    // The server announces the port the system chose on its first output line. If that line does
    // not come within five seconds or reads differently, `port` stays 0.
    explicit LanSim(std::vector<std::string> extra = {}) : sim(withLan(std::move(extra))) {
        const auto line = sim.process().readLine(5s).value_or("");
        const std::string prefix = "rigsim: lan 127.0.0.1:";
        if (line.starts_with(prefix)) port = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
    }
    // The extra options go last, so a test can give --user or --pass again; the login test counts
    // on the later value winning.
    static std::vector<std::string> withLan(std::vector<std::string> extra) {
        std::vector<std::string> args{"--lan", "127.0.0.1:0", "--user", "op", "--pass", "secret"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    SimProcess sim;
    // The control port. LanSession takes the next two numbers for CI-V and audio.
    std::uint16_t port = 0;
};

// The process id keeps the files of test runs side by side apart.
std::string tempPath(const std::string& name) {
    return (fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

TEST(LanLogin, TheRadioDecodesTheCredentialsItReceives) {
    LanSim sim({"--user", "w1aw-remote~_16c", "--pass", "p@ss w0rd!"});
    ASSERT_NE(sim.port, 0);
    struct Case {
        const char* user;
        const char* pass;
        bool accepted;
    };
    // Each refused case differs from the right pair in one thing: a password without its last
    // character, upper case in the name, a name one character short, an empty password.
    for (const auto& c : {Case{"w1aw-remote~_16c", "p@ss w0rd!", true}, Case{"w1aw-remote~_16c", "p@ss w0rd", false},
                          Case{"W1AW-remote~_16c", "p@ss w0rd!", false}, Case{"w1aw-remote~_16", "p@ss w0rd!", false},
                          Case{"w1aw-remote~_16c", "", false}}) {
        LanTestStream control(sim.port);
        ASSERT_TRUE(control.handshake());
        control.sendTracked(loginPacket(control, c.user, c.pass));
        const auto answer = control.waitFor(isLoginAnswer, 2s);
        ASSERT_TRUE(answer) << c.user << "/" << c.pass;
        // Compares two truths, so a wrong refusal fails as well as a wrong acceptance. FFFFFFFE at
        // byte 48 is the refusal.
        EXPECT_EQ(get32be(*answer, 48) == 0xFFFFFFFE, !c.accepted) << c.user << "/" << c.pass;
        if (c.accepted) {  // our token request, then the radio's token
            EXPECT_EQ(hexOf(std::span(*answer).subspan(26, 2)), "12 34");
            EXPECT_NE(get32be(*answer, 28), 0u);
        }
    }
}

TEST(LanLogin, CapabilitiesNameTheRadio) {
    for (const auto& [model, name] : {std::pair{"ic7300", "IC-7300"}, {"ic705", "IC-705"}}) {
        LanSim sim({"--model", model});
        LanSession s(sim.port);
        ASSERT_EQ(s.connect("op", "secret"), "");
        EXPECT_EQ(s.radioName, name);
        // The frame must carry the address of the model under test, and the answer to 19 00 names
        // that address again.
        s.address = model == std::string("ic705") ? 0xA4 : 0x94;
        EXPECT_EQ(s.ask("19 00"), model == std::string("ic705") ? "19 00 A4" : "19 00 94");
    }
}

TEST(LanStreams, TheAnswerFollowsTheRadiosMood) {
    struct Case {
        std::vector<std::string> options;
        std::string outcome;
        std::string answers;  // byte 96 of each stream answer
    };
    // Two pending answers come before the grant. A busy radio refuses one step earlier, at the
    // token, so no stream answer is seen at all.
    for (const auto& c : {Case{{}, "", "01"}, Case{{"--lan-pending", "2"}, "", "00 00 01"},
                          Case{{"--lan-refuse"}, "streams refused", "02"},
                          Case{{"--lan-busy"}, "authorisation refused", ""}}) {
        LanSim sim(c.options);
        LanSession s(sim.port);
        // Watch the stream answers on the way: connect() reads the same socket.
        std::string seen;
        const auto outcome = [&] {
            if (!s.control.handshake()) return std::string("no handshake");
            s.control.sendTracked(loginPacket(s.control, "op", "secret"));
            const auto login = s.control.waitFor(isLoginAnswer, 2s);
            if (!login) return std::string("no login answer");
            s.auth.assign(login->begin() + 26, login->begin() + 32);
            s.control.sendTracked(tokenPacket(s.control, 2, s.auth));
            // 168 bytes are the capabilities and 80 bytes the refusal; waiting for either ends the
            // wait at once when the radio is busy.
            const auto caps = s.control.waitFor([](const Bytes& p) { return p.size() == 168 || p.size() == 80; }, 2s);
            if (!caps || caps->size() == 80) return std::string("authorisation refused");
            s.control.sendTracked(streamRequest(s.control, "op", s.auth));
            for (;;) {
                const auto a = s.control.waitFor(isStreamAnswer, 2s);
                if (!a) return std::string("no answer");
                seen += (seen.empty() ? "" : " ") + hexOf(std::span(*a).subspan(96, 1));
                if ((*a)[96] == 0x01) return std::string();
                if ((*a)[96] != 0x00) return std::string("streams refused");
            }
        }();
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(seen, c.answers);
    }
}

TEST(LanCiv, NetworkAndSerialPortDriveTheSameRadio) {
    LanSim sim({"--echo"});  // the USB echo never reaches the network
    LanSession s(sim.port);
    ASSERT_EQ(s.connect("op", "secret"), "");
    SerialClient pty(sim.sim.link(), B115200);
    // The frequency is five BCD bytes, lowest digits first: 00 40 07 14 00 reads backwards as
    // 0014074000 Hz. The command below sets 7070000 Hz in the same way.
    EXPECT_EQ(s.ask("03"), "03 00 40 07 14 00");
    EXPECT_EQ(s.ask("05 00 00 07 07 00"), "FB");
    pty.send(buildFrame(0x94, kController, hex("03")));
    const auto frames = pty.collect(2, 500ms);  // echo, answer
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(hexOf(frames[1].body), "03 00 00 07 07 00");
    pty.send(buildFrame(0x94, kController, hex("06 03 02")));
    // Waiting for echo and answer makes sure the mode has changed before the network asks for it.
    pty.collect(2, 500ms);
    EXPECT_EQ(s.ask("04"), "04 03 02");
}

TEST(LanCiv, ThePowerOnCommandNeedsNoPreambleOverTheNetwork) {
    LanSim sim({"--standby", "--boot-delay", "200"});
    LanSession s(sim.port);
    ASSERT_EQ(s.connect("op", "secret"), "");
    // In standby the radio answers nothing, so the short wait runs out and the result is empty.
    EXPECT_EQ(s.ask("19 00", 300ms), "");
    // buildFrame() begins with two FE itself, which makes up the six.
    Bytes on(4, kPreamble);  // six FE in all, as the program trims a long preamble
    for (auto b : buildFrame(0x94, kController, hex("18 01"))) on.push_back(b);
    s.civ.sendTracked(civPacket(s.civ, on, s.civCounter++));
    // Longer than the boot delay of 200 ms. ask() takes the first CI-V packet that is waiting, so
    // the test also requires that the power-on command brought none of its own.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(s.ask("19 00"), "19 00 94");
}

TEST(LanRetransmission, TheRadioSendsAgainWhatItSent) {
    LanSim sim;
    LanSession s(sim.port);
    ASSERT_EQ(s.connect("op", "secret"), "");
    s.civ.sendTracked(civPacket(s.civ, buildFrame(0x94, kController, hex("03")), s.civCounter++));
    const auto first = s.civ.waitFor(isCiv, 1s);
    s.civ.sendTracked(civPacket(s.civ, buildFrame(0x94, kController, hex("04")), s.civCounter++));
    const auto second = s.civ.waitFor(isCiv, 1s);
    ASSERT_TRUE(first && second);
    const std::uint16_t a = seqOf(*first), b = seqOf(*second);

    s.civ.sendRaw(s.civ.header(16, type::Retransmit, a));  // one number
    // The whole packet is compared, number included: a repeat must be the packet as it was first
    // sent, not a new answer.
    EXPECT_EQ(s.civ.waitFor(isCiv, 1s), first);
    Bytes range = s.civ.header(20, type::Retransmit);  // a range
    put16le(range, 16, a);
    put16le(range, 18, b);
    s.civ.sendRaw(range);
    // Idle packets numbered between the two answers would come back too; isCiv drops them.
    EXPECT_EQ(s.civ.waitFor(isCiv, 1s), first);
    EXPECT_EQ(s.civ.waitFor(isCiv, 1s), second);
}

TEST(LanRetransmission, TheRadioAsksForWhatItMissedAndActsOnItOnce) {
    LanSim sim;
    LanSession s(sim.port);
    ASSERT_EQ(s.connect("op", "secret"), "");
    // With `reallySend` false the query is kept under its number but held back. The radio's
    // request for it is then answered inside waitFor(), without further help from the test.
    const auto send = [&](const char* body, bool reallySend = true) {
        return s.civ.sendTracked(civPacket(s.civ, buildFrame(0x94, kController, hex(body)), s.civCounter++), std::nullopt,
                                 reallySend);
    };
    struct Case {
        int missing;              // packets held back between two that arrive
        std::size_t requestSize;  // 16: one number; 24: a range in two pairs
    };
    // One missing number fits the 16-byte header. Three need two pairs of four bytes behind it,
    // which makes 24.
    for (const auto& c : {Case{1, 16}, Case{3, 24}}) {
        const std::size_t requestsBefore = s.civ.requests().size();
        send("03");
        for (int i = 0; i < c.missing; ++i) send("04", false);
        const auto last = send("19 00");
        s.civ.sendRaw(last);  // the same number twice: acted on once
        // A multiset, because the answer to 19 00 may overtake those to the withheld queries, and
        // because a query acted on twice must show as a count of two. The loop ends when no CI-V
        // packet comes for 500 ms.
        std::multiset<std::string> answers;
        while (auto p = s.civ.waitFor(isCiv, 500ms)) answers.insert(hexOf(framesIn(civFrameOf(*p))[0].body));
        EXPECT_EQ(answers.count("03 00 40 07 14 00"), 1u);
        EXPECT_EQ(answers.count("04 01 01"), static_cast<std::size_t>(c.missing));
        EXPECT_EQ(answers.count("19 00 94"), 1u);
        ASSERT_GT(s.civ.requests().size(), requestsBefore);
        // The stream keeps its requests over both cases, so the first one of this case sits at the
        // earlier size.
        EXPECT_EQ(s.civ.requests()[requestsBefore].size(), c.requestSize);
    }
}

TEST(LanRetransmission, LostPacketsBothWaysAreRecovered) {
    LanSim sim({"--lan-drop", "0.2"});
    LanSession s(sim.port);
    ASSERT_EQ(s.connect("op", "secret"), "");
    constexpr int kQueries = 40;
    std::map<std::uint16_t, Bytes> received;  // the radio's numbered packets (CI-V and idle) by number
    // Filing by number makes a repeated packet replace its first copy instead of counting twice.
    // The wait also serves the radio's own retransmit requests, so the window must run even when
    // no answer is expected.
    const auto gather = [&](std::chrono::milliseconds window) {
        s.keepAlive();
        const auto deadline = std::chrono::steady_clock::now() + window;
        for (auto left = window; left.count() > 0;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))
            if (auto p = s.civ.waitFor([](const Bytes& d) { return typeOf(d) == type::Data; }, left)) received[seqOf(*p)] = *p;
    };
    for (int i = 0; i < kQueries; ++i) {
        s.civ.sendTracked(civPacket(s.civ, buildFrame(0x94, kController, hex("19 00")), s.civCounter++));
        gather(20ms);
    }
    for (int i = 0; i < 3; ++i) {  // idle packets show the radio a lost last query
        // Three of them, since an idle packet can be lost like a query.
        s.civ.sendTracked(s.civ.header(16, type::Data));
        gather(100ms);
    }
    // The controller asks for the radio's numbers it never saw; the radio's
    // own idle packets after a second of quiet show a lost last answer.
    int asked = 0;
    // A second round, because a request or the packet sent again for it can be lost too. The 1200
    // ms exceed the radio's second of quiet, so its idle packet has time to arrive.
    for (int round = 0; round < 2; ++round) {
        gather(1200ms);
        ASSERT_FALSE(received.empty());
        // Walks up to the highest number received, which is itself present. This holds as long as
        // the numbers have not wrapped, and forty answers with some idle packets stay far below
        // that.
        for (std::uint16_t n = 1; n != received.rbegin()->first; ++n)  // a stream numbers from 1
            if (!received.contains(n)) s.civ.sendRaw(s.civ.header(16, type::Retransmit, n)), ++asked;
    }
    gather(300ms);
    EXPECT_GT(asked, 0) << "nothing was lost on the way out";
    EXPECT_FALSE(s.civ.requests().empty()) << "the radio never asked for a lost packet";
    int answers = 0;
    for (const auto& [n, p] : received) answers += isCiv(p) && hexOf(framesIn(civFrameOf(p))[0].body) == "19 00 94";
    // Idle packets the radio numbers itself are lost too and come back as
    // idle packets; every query has exactly one answer.
    EXPECT_EQ(answers, kQueries);
}

// LanTestStream does not filter repeated numbers, so both copies reach the test and can be
// compared byte for byte.
TEST(LanFaults, EveryCivPacketTwiceWithTheSameNumber) {
    LanSim sim({"--lan-dup-civ"});
    LanSession s(sim.port);
    ASSERT_EQ(s.connect("op", "secret"), "");
    s.civ.sendTracked(civPacket(s.civ, buildFrame(0x94, kController, hex("03")), s.civCounter++));
    const auto first = s.civ.waitFor(isCiv, 1s);
    const auto second = s.civ.waitFor(isCiv, 300ms);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
}

TEST(LanFaults, TheRadioClosesTheSession) {
    struct Case {
        std::vector<std::string> options;
        bool signal;
    };
    // The session ends once by the timer option and once by a signal to the process; both must
    // give the same notice.
    for (const auto& c : {Case{{"--lan-close-after", "300"}, false}, Case{{}, true}}) {
        LanSim sim(c.options);
        LanSession s(sim.port);
        ASSERT_EQ(s.connect("op", "secret"), "");
        if (c.signal) sim.sim.process().signal(SIGRTMIN);
        const auto notice = s.control.waitFor([](const Bytes& p) { return p.size() == 80 && p[64] == 0x01; }, 2s);
        ASSERT_TRUE(notice);
        // Length 80 (hex 50) and type 0. The refusal during login has 80 bytes too but carries
        // FFFFFFFF at byte 48, so the zeros there and the 01 at byte 64 tell the two apart.
        EXPECT_EQ(hexOf(std::span(*notice).first(6)), "50 00 00 00 00 00");
        EXPECT_EQ(hexOf(std::span(*notice).subspan(48, 3)), "00 00 00");
        EXPECT_EQ(s.ask("19 00", 300ms), "") << "the CI-V stream is closed with the session";
    }
}

// A radio keeps transmitting when the program that keyed it goes away: the
// program must unkey first. The status lines on standard output show it.
TEST(LanTransmit, TheRadioKeepsTransmittingWhenItsControllerGoesAway) {
    enum class Gone { PtyClosed, NetworkDisconnect, SessionClosedByRadio };
    for (const auto gone : {Gone::PtyClosed, Gone::NetworkDisconnect, Gone::SessionClosedByRadio}) {
        const auto label = "case " + std::to_string(static_cast<int>(gone));
        LanSim sim;
        auto& out = sim.sim.process();
        if (gone == Gone::PtyClosed) {
            // The port is closed when this block ends; that is the event under test.
            SerialClient pty(sim.sim.link(), B115200);
            // Each command must give its own status line. Reading all three leaves the output
            // empty, so a line that comes later can only be about what happens after the port is
            // closed.
            for (const auto& [body, line] : {std::pair{"06 05 01", "rigsim: mode FM FIL1"},
                                             {"14 0A 00 26", "rigsim: power 26"}, {"1C 00 01", "rigsim: tx on"}}) {
                ASSERT_EQ(pty.ask(body), "FB") << body;
                EXPECT_EQ(out.readLine(1s), line) << body;
            }
        } else {
            LanSession s(sim.port);
            ASSERT_EQ(s.connect("op", "secret"), "");
            ASSERT_EQ(s.ask("1C 00 01"), "FB");
            EXPECT_EQ(out.readLine(1s), "rigsim: tx on") << label;
            if (gone == Gone::NetworkDisconnect)
                for (auto* stream : {&s.audio, &s.civ, &s.control}) stream->sendRaw(stream->header(16, type::Disconnect));
            else
                out.signal(SIGRTMIN);
            // Gives the simulator time to act on the disconnect or the signal before the session's
            // sockets close.
            std::this_thread::sleep_for(200ms);
        }
        SerialClient pty(sim.sim.link(), B115200);
        EXPECT_EQ(pty.ask("1C 00"), "1C 00 01") << label;
        // Silence alone could also mean that no status lines come any more, so the radio is
        // unkeyed afterwards and must then report it.
        EXPECT_EQ(out.readLine(300ms), std::nullopt) << label << ": no tx off";
        ASSERT_EQ(pty.ask("1C 00 00"), "FB");
        EXPECT_EQ(out.readLine(1s), "rigsim: tx off") << label;
    }
}

TEST(LanFaults, ARadioThatFallsSilentSendsNothingMore) {
    LanSim sim({"--lan-silent-after", "300"});
    LanSession s(sim.port);
    ASSERT_EQ(s.connect("op", "secret"), "");
    // Shows that the stream works before the silence begins, so the empty windows below do not
    // come from a failed setup.
    EXPECT_EQ(s.ask("19 00"), "19 00 94");
    std::this_thread::sleep_for(400ms);
    // A query and an are-you-there that a live radio would answer.
    s.civ.sendTracked(civPacket(s.civ, buildFrame(0x94, kController, hex("19 00")), s.civCounter++));
    s.control.sendRaw(s.control.header(16, type::AreYouThere));
    for (auto* stream : {&s.control, &s.civ, &s.audio}) stream->collectRaw(50ms);  // what was on its way
    // Longer than the second of quiet after which a radio sends idle packets. The other two
    // sockets gather datagrams meanwhile, so short windows are enough for them.
    EXPECT_TRUE(s.control.collectRaw(1200ms).empty());
    EXPECT_TRUE(s.civ.collectRaw(100ms).empty());
    EXPECT_TRUE(s.audio.collectRaw(100ms).empty());
}

// Audio packets until `samples` samples have arrived; checks their form.
std::vector<std::int16_t> receiveAudio(LanTestStream& audio, std::size_t samples) {
    std::vector<std::int16_t> out;
    // Empty until the first packet, whose counter may have any value. After that each must be one
    // higher, and the cast lets FFFF be followed by 0.
    std::optional<std::uint16_t> counter;
    while (out.size() < samples) {
        // Idle packets have 16 bytes and are passed over. After a second without audio the loop
        // gives up and returns fewer samples, so callers check the size.
        const auto p = audio.waitFor([](const Bytes& d) { return d.size() > 40; }, 1s);
        if (!p) break;
        EXPECT_EQ(get32le(*p, 0), p->size());
        EXPECT_EQ(get16be(*p, 22), p->size() - 24);
        if (counter) {
            EXPECT_EQ(get16be(*p, 18), static_cast<std::uint16_t>(*counter + 1));
        }
        counter = get16be(*p, 18);
        // The samples are little-endian from byte 24, unlike the big-endian counter and size
        // before them. Packets are taken whole, so the result can be longer than asked.
        for (std::size_t i = 24; i + 1 < p->size(); i += 2) out.push_back(static_cast<std::int16_t>(get16le(*p, i)));
    }
    return out;
}

TEST(LanAudio, TheWavFilesPlayInALoopSampleForSample) {
    const std::string path = tempPath("rigsim-audio.wav");
    std::vector<std::int16_t> file(3000);
    // 37 is odd, so no value repeats within the 3000 samples and a shift by a single sample shows.
    // The ramp starts at -32768, reaches 32759 at sample 1771 and goes on at -32740.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::int16_t>(i * 37 % 65536 - 32768);
    {
        // The writer lives in its own block and is gone before the simulator opens the file.
        WavWriter wav(path);
        Bytes pcm;
        for (auto s : file) pcm.push_back(static_cast<std::uint8_t>(s)), pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        wav.append(pcm);
    }
    LanSim sim({"--audio", path});
    LanSession s(sim.port);
    ASSERT_EQ(s.connect("op", "secret"), "");
    const auto samples = receiveAudio(s.audio, 9600);  // 200 ms: the file three times and more
    ASSERT_GE(samples.size(), 9600u);
    // Sample 0 must be the start of the file, so playing has to begin with the session, and sample
    // 3000 must be the start again without a gap.
    for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], file[i % file.size()]) << "sample " << i;
    fs::remove(path);
}

TEST(LanAudio, WithoutFilesTheRadioHearsItsTestSignal) {
    LanSim sim;
    LanSession s(sim.port);
    ASSERT_EQ(s.connect("op", "secret"), "");
    const auto samples = receiveAudio(s.audio, 4800);
    ASSERT_GE(samples.size(), 4800u);
    double energy = 0;
    for (auto v : samples) energy += static_cast<double>(v) * v;
    // The root mean square of 100 ms; silence would give 0.
    EXPECT_GT(std::sqrt(energy / static_cast<double>(samples.size())), 1000.0);
}

// The radio hears its audio with no network controller connected, and the
// scope on the serial port shows it: a 1000 Hz tone in USB at dial + 1 kHz.
TEST(LanAudio, TheScopeShowsTheAudioWithoutANetworkController) {
    const std::string path = tempPath("rigsim-tone.wav");
    {
        WavWriter wav(path);
        Bytes pcm;
        // 4800 samples are 100 whole periods of 48 samples, so the loop joins without a jump that
        // would spread the tone on the scope.
        for (int i = 0; i < 4800; ++i) {
            const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0))));
            pcm.push_back(static_cast<std::uint8_t>(v)), pcm.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        wav.append(pcm);
    }
    LanSim sim({"--audio", path});
    SerialClient pty(sim.sim.link(), B115200);
    // Again BCD with the lowest digits first: 00 00 00 05 00 is 5000000 Hz, and 00 25 00 00 00 in
    // the span command is 2500 Hz to each side of the dial.
    for (const char* body : {"05 00 00 00 05 00", "06 01 01", "27 15 00 00 25 00 00 00", "27 10 01", "27 11 01"})
        ASSERT_EQ(pty.ask(body), "FB") << body;
    std::this_thread::sleep_for(400ms);
    const auto frames = pty.collect(40, 2s);
    Bytes amplitudes;
    for (const auto& f : frames) {
        if (f.body.size() < 5 || f.body[0] != 0x27 || f.body[1] != 0x00) continue;
        // Byte 3 numbers the parts of a sweep in BCD, so 11 is the eleventh and last. Part 01 adds
        // no points. Collecting may begin in the middle of a sweep: its points are cleared at the
        // next 01, and part 11 ends the search only when all 475 points are there.
        if (f.body[3] == 0x01) amplitudes.clear();  // a sweep begins
        else amplitudes.insert(amplitudes.end(), f.body.begin() + 5, f.body.end());
        if (f.body[3] == 0x11 && amplitudes.size() == 475u) break;
    }
    ASSERT_EQ(amplitudes.size(), 475u);
    const auto peak = std::max_element(amplitudes.begin(), amplitudes.end()) - amplitudes.begin();
    // The tone lies 3500 Hz above the left edge, and 5000 Hz over 475 points are about 10.5 Hz
    // each, so the peak belongs near point 332.5. The tolerance is about 26 Hz.
    EXPECT_NEAR(static_cast<double>(peak), 3500 / (5000.0 / 475), 2.5);  // dial - 2.5 kHz is point 0
    fs::remove(path);
}

TEST(LanAudio, AFileItCannotPlayIsNamedAtStart) {
    const std::string path = tempPath("rigsim-not-audio.wav");
    std::ofstream(path) << "not a wave";
    // Started directly, not through LanSim, because the program should exit instead of announcing
    // a port. The network options are the same as there, which leaves the file as the reason for
    // the exit.
    ChildProcess child({RIGSIM_BINARY, "--link", tempPath("rigsim-link"), "--lan", "127.0.0.1:0", "--user", "op",
                        "--pass", "secret", "--audio", path});
    EXPECT_EQ(child.waitExit(3s), 1);
    fs::remove(path);
}

TEST(LanAudio, TransmitAudioIsRecordedInOrder) {
    const std::string path = tempPath("rigsim-tx.wav");
    {
        // The simulator and the session end with this block, before the recording is read.
        LanSim sim({"--record-tx", path});
        LanSession s(sim.port);
        ASSERT_EQ(s.connect("op", "secret"), "");
        // Ten 20 ms blocks, each in two packets as the program sends them;
        // two packets change places and one comes late, as on a network.
        std::vector<Bytes> packets;
        std::uint16_t counter = 0;
        for (int block = 0; block < 10; ++block)
            for (auto [from, n] : {std::pair<int, int>{0, 682}, {682, 278}}) {
                // 682 and 278 samples make 960, which is 20 ms at 48000 a second.
                Bytes p = s.audio.header(24 + 2 * static_cast<std::size_t>(n), type::Data);
                p[16] = 0x80;
                put16be(p, 18, counter++);
                put16be(p, 22, static_cast<std::uint16_t>(2 * n));
                // Each sample holds its own position in the whole recording, 0 to 9599, so the
                // check at the end needs no second copy. Block 1 starts its second packet at 960 +
                // 682 = 1642.
                for (int i = 0; i < n; ++i) put16le(p, 24 + 2 * static_cast<std::size_t>(i), static_cast<std::uint16_t>(block * 960 + from + i));
                // Numbered and kept in the right order but not sent yet; the loop below sends them
                // in the changed one.
                packets.push_back(s.audio.sendTracked(p, std::nullopt, false));
            }
        std::swap(packets[3], packets[4]);
        // The order is now 0 1 2 4 3 5 6 8 to 19 and 7. The test does not read this stream while
        // it sends, so a retransmit request would go unanswered: the radio has to wait for the
        // late packet itself, some 24 ms.
        std::rotate(packets.begin() + 7, packets.begin() + 8, packets.end());  // packet 7 last
        for (const auto& p : packets) s.audio.sendRaw(p), std::this_thread::sleep_for(2ms);
        // Leaves the radio time to write the last samples before the session and the process end.
        std::this_thread::sleep_for(300ms);
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A 44-byte header and two bytes a sample: nothing lost, doubled or filled in.
    ASSERT_EQ(wav.size(), 44u + 2 * 9600);
    // The sample rate field of the WAV header.
    EXPECT_EQ(get32le(wav, 24), 48000u);
    for (std::size_t i = 0; i < 9600; ++i) ASSERT_EQ(get16le(wav, 44 + 2 * i), i) << "sample " << i;
    fs::remove(path);
}

}  // namespace
}  // namespace rigsim::test
