/*
 * Tests the network link to a radio, mostly against a fake radio on 127.0.0.1. The packet tests
 * run the encoders and the frame cutter on fixed bytes. The others share a fixture whose helper
 * stores model and LAN settings before radioConnect uses them; CI-V frames then show up as hub
 * events, and audio passes through the HTTP handlers and the session's listeners. Traffic arrives
 * asynchronously, so the tests poll with a time limit instead of expecting a result at once.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <thread>

#include "lan/audio_routes.hpp"
#include "lan/packets.hpp"
#include "radio/connect.hpp"
#include "support/event_log.hpp"
#include "support/fake_lan_radio.hpp"
#include "support/fs_helpers.hpp"

namespace kvn::test {
namespace {

using namespace std::chrono_literals;
using namespace kvn::lan;

TEST(LanPackets, CredentialEncoding) {
    // Three encoded bytes, then 26 hex digits of zero padding: 13 bytes, which fills the 16-byte
    // field.
    EXPECT_EQ(toHexLower(encodeCredential("abc")), "382e40" + std::string(26, '0'));
    auto sixteen = encodeCredential("abcdefghijklmnop");
    EXPECT_EQ(sixteen, encodeCredential("abcdefghijklmnopqrstuvwxyz")) << "only 16 bytes count";
    EXPECT_NE(sixteen.back(), 0) << "a 16-byte name fills the field";
    EXPECT_EQ(encodeCredential("")[0], 0);
}

TEST(LanPackets, LocalSidAndNames) {
    // The low half of the address, 0x0122, becomes the high 16 bits and the port, 50123 = 0xC3CB,
    // the low 16.
    EXPECT_EQ(localSid(0xC0A80122, 50123), 0x0122C3CBu);  // 192.168.1.34:50123
    // Covers two rules at once: the text ends at the zero byte, so 'x' is left out, and the blanks
    // around it are trimmed.
    const std::uint8_t name[] = {' ', 'I', 'C', '-', '7', '0', '5', ' ', 0, 'x'};
    EXPECT_EQ(nullStr(name), "IC-705");
}

TEST(LanPackets, FramesKeepTwoOrSixPreambleBytes) {
    // With the two FE of the frame itself the preamble is 152 bytes long and is cut to six. The
    // four-byte preamble further down is cut to two.
    Bytes power(150, 0xFE);
    for (auto b : {0xFE, 0xFE, 0x94, 0xE0, 0x18, 0x01, 0xFD}) power.push_back(static_cast<std::uint8_t>(b));
    auto frames = lanFrames(power);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(toHexLower(frames[0]), "fefefefefefe94e01801fd");
    frames = lanFrames(*fromHex("fefefefe94e003fdfefe94e004fdfefe94"));
    ASSERT_EQ(frames.size(), 2u) << "bytes after the last FD are dropped";
    EXPECT_EQ(toHexLower(frames[0]), "fefe94e003fd");
    EXPECT_EQ(toHexLower(frames[1]), "fefe94e004fd");
}

class LanTest : public ::testing::Test {
protected:
    // Members are built in this order, and both link and events take the hub, so it has to come
    // before them.
    TempDir dir;
    Hub hub;
    RadioLink link{hub, dir.path()};
    EventLog events{hub};

    Result<nlohmann::ordered_json> connect(FakeLanRadio& radio, std::string user = "op", std::string pass = "secret") {
        link.setModel("ic705");
        // The port comes from the fake radio passed in, so a test with several radios reaches the
        // right one on each call.
        link.setLanConfig({"127.0.0.1", radio.port(), user, pass});
        return radioConnect(link, "LAN", 0, "");
    }
};

TEST_F(LanTest, ConnectProbesAndCarriesCiv) {
    FakeLanRadio radio({});
    auto reply = connect(radio);
    ASSERT_TRUE(reply) << reply.error().msg;
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(reply->dump(),
              R"({"ok":true,"port":"rete · 127.0.0.1","baud":115200,"addr":"A4","poweredOn":false,"lan":true,"radio":"IC-705"})");
    EXPECT_EQ(link.state()["port"], "LAN");

    // Drops the events of connecting, so the count below sees only frames sent from here on.
    events.clear();
    radio.sendCiv(*fromHex("fefee0a4030040071400fd"));
    radio.sendCiv(*fromHex("fefee0a4030040071400fd"), true);  // a duplicate of the same packet
    radio.sendCiv(*fromHex("fefee0a4040101fd"));
    // This frame is sent last and marks the end of the burst; the extra 300 ms leave time for a
    // late copy of the first frame to appear.
    EXPECT_FALSE(events.waitForText("fefee0a4040101fd").empty());
    auto all = events.settle(300ms);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& e) { return e.find("fefee0a4030040071400fd") != std::string::npos; }), 1);

    ASSERT_TRUE(link.send(*fromHex("fefea4e003fd")));
    // Polls for up to 50 x 20 ms, one second. back() needs a non-empty list, so connecting must
    // already have sent at least one CI-V frame.
    for (int i = 0; i < 50 && radio.civReceived().back() != *fromHex("fefea4e003fd"); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(radio.civReceived().back(), *fromHex("fefea4e003fd"));

    link.close("Disconnesso");
    EXPECT_EQ(radio.logouts(), 1);
    EXPECT_EQ(link.lanCurrent(), nullptr);
}

TEST_F(LanTest, AuthorisationVariants) {
    struct Case {
        std::string what;
        FakeLanRadio::Options options;
        std::string user;
        std::string error;  // empty: connects
    } cases[] = {
        {"wrong password", {}, "intruder", "nome utente o password errati (sono quelli impostati nel menu Rete della radio)"},
        {"token accepted before capabilities", {.capabilitiesFirst = false}, "op", ""},
        {"stream pending, then granted", {.pendingAnswers = 1}, "op", ""},
        {"streams refused", {.grant = 0x02}, "op", "la radio ha rifiutato i flussi CI-V/audio (già in uso?)"},
        {"nameless radio", {.name = ""}, "op", ""},
    };
    for (auto& c : cases) {
        // A new fake radio for each row, while the link is shared: a refused login must leave it
        // able to connect again in the next row.
        FakeLanRadio radio(c.options);
        auto reply = connect(radio, c.user);
        if (c.error.empty()) {
            ASSERT_TRUE(reply) << c.what << ": " << reply.error().msg;
            if (c.options.name.empty()) {
                // The model was set to ic705, yet a radio that sends no name is reported under
                // this one.
                EXPECT_EQ((*reply)["radio"], "IC-7300MK2");
            }
            link.close("");
        } else {
            ASSERT_FALSE(reply) << c.what;
            EXPECT_EQ(reply.error().msg, c.error) << c.what;
        }
    }
}

TEST_F(LanTest, UnreachableAndMisconfigured) {
    FakeLanRadio silent({.silentControl = true});
    auto reply = connect(silent);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().msg, "server della radio non raggiungibile su 127.0.0.1:" + std::to_string(silent.port()) +
                                     " (UDP). Controlla IP/DDNS, porta e che la radio abbia la rete attiva");
    // A host made only of blanks counts as no host at all.
    link.setLanConfig({" ", 0, "", ""});
    EXPECT_EQ(radioConnect(link, "LAN", 0, "").error().msg, "indica l'indirizzo IP o il nome DDNS della radio");
    // The blank host is still configured, so getting the model's message shows that the model is
    // checked before the address.
    link.setModel("ft991a");
    EXPECT_EQ(radioConnect(link, "LAN", 0, "").error().msg, "la FT-991A non ha il collegamento in rete: usa il cavo USB");
}

TEST_F(LanTest, PortZeroMeansTheRadiosDefault) {
    FakeLanRadio radio({.port = 50001});
    // The default port can only be tested if the fake radio really got it; on any other port the
    // connection below would miss it.
    if (radio.port() != 50001) GTEST_SKIP() << "ports 50001-50003 are in use here";
    link.setModel("ic705");
    link.setLanConfig({"127.0.0.1", 0, "op", "secret"});
    auto reply = radioConnect(link, "LAN", 0, "");
    ASSERT_TRUE(reply) << reply.error().msg;
    link.close("");
}

TEST_F(LanTest, HostThatIsNotIPv4) {
    link.setModel("ic705");
    link.setLanConfig({"::1", 50001, "op", "secret"});
    auto reply = radioConnect(link, "LAN", 0, "");
    ASSERT_FALSE(reply);
    // Only the start is compared because the reason after the colon depends on the system. The
    // host is put in brackets to keep its colons apart from the port's.
    EXPECT_TRUE(reply.error().msg.starts_with("indirizzo [::1]:50001 non trovato: ")) << reply.error().msg;
}

TEST_F(LanTest, SessionCloseIsOnceAndEndsTheListeners) {
    FakeLanRadio radio({});
    auto session = LanSession::connect({"127.0.0.1", radio.port(), "op", "secret"}, [] {});
    ASSERT_TRUE(session) << session.error().msg;
    // The session was opened directly, not through radioConnect, so the link must be told of it
    // before the audio handler can find it.
    link.setLanCurrent(*session);

    // A page listening to the audio over HTTP.
    httplib::Server server;
    server.Get("/api/lan/audio", [&](const httplib::Request& req, httplib::Response& res) { handleLanAudio(link, req, res); });
    // Binding comes first so that the port is known before the serving thread starts.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
    std::atomic<std::size_t> received{0};
    std::atomic<bool> ended{false};
    std::thread page([&] {
        httplib::Client c("127.0.0.1", port);
        // Get returns only when the response is over, so ended turns true once the server stops
        // sending audio.
        c.Get("/api/lan/audio", [&](const char*, std::size_t n) {
            received += n;
            return true;
        });
        ended = true;
    });
    // Audio sent before the page has become a listener never reaches it, so packets are repeated
    // for up to two seconds until the first bytes arrive.
    for (int i = 0; i < 100 && received == 0; ++i) {
        radio.sendAudio(Bytes(480, 0x10));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(received.load(), 0u);

    (*session)->close();
    (*session)->close();
    // Two closes but a single logout: the second one must do nothing.
    EXPECT_EQ(radio.logouts(), 1);
    for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ended) << "the audio response ends with the session";
    page.join();
    // listen_after_bind returns only after stop, so the serving thread can't be joined earlier.
    server.stop();
    serving.join();
}

TEST_F(LanTest, RadioClosedNoticeEndsTheLink) {
    FakeLanRadio radio({});
    ASSERT_TRUE(connect(radio));
    // Without this, events from the connecting phase could satisfy the waits below.
    events.clear();
    radio.sendRadioClosed();
    EXPECT_FALSE(events.waitForText("La radio ha chiuso il collegamento di rete").empty());
    EXPECT_FALSE(events.waitForText("\"connected\":false").empty());
}

TEST_F(LanTest, AudioBothWays) {
    FakeLanRadio radio({});
    ASSERT_TRUE(connect(radio));
    auto session = link.lanCurrent();
    ASSERT_TRUE(session);

    // Transmit: 5000 bytes are two blocks; each block is two packets.
    httplib::Request req;
    httplib::Response res;
    req.body = std::string(5000, '\x01');
    handleLanTx(link, req, res);
    EXPECT_EQ(nlohmann::json::parse(res.body)["ok"], true);
    for (int i = 0; i < 50 && radio.audioReceived().size() < 4; ++i) std::this_thread::sleep_for(20ms);
    auto sent = radio.audioReceived();
    ASSERT_EQ(sent.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Bytes 0 and 1 hold the packet length, low byte first. With a 24-byte header, 1388 and
        // 580 carry 1364 and 556 bytes of sound, together one block of 1920. Two blocks use 3840
        // of the 5000 bytes.
        EXPECT_EQ(sent[i][0] | sent[i][1] << 8, i % 2 == 0 ? 1388 : 580);
        // This counter is stored high byte first, unlike the length.
        EXPECT_EQ(sent[i][18] << 8 | sent[i][19], static_cast<int>(i)) << "counters follow each other from 0";
    }

    // A full queue keeps 50 blocks.
    req.body = std::string(1920 * 80, '\x02');
    handleLanTx(link, req, res);
    EXPECT_EQ(nlohmann::json::parse(res.body)["queued"], 50);

    // Receive: two listeners; short packets are ignored.
    auto a = session->addListener(), b = session->addListener();
    radio.sendAudio(Bytes(20, 0x11));   // 44 bytes in all: carries samples
    radio.sendAudio(Bytes(10, 0x22));   // 34 bytes: ignored
    auto got = a->popFor(1s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, Bytes(20, 0x11));
    // Both listeners get the packet: taking it from one doesn't remove it from the other.
    EXPECT_EQ(b->popFor(1s), Bytes(20, 0x11));
    // An empty result after 200 ms shows that the 10-byte packet was not queued behind the first
    // one.
    EXPECT_FALSE(a->popFor(200ms));
    link.close("");

    httplib::Response none;
    // With the link closed there is no session to listen to, so the handler answers at once
    // instead of opening a stream.
    handleLanAudio(link, req, none);
    EXPECT_EQ(none.status, 503);
    EXPECT_EQ(none.body, "nessun collegamento di rete\n");
}

}  // namespace
}  // namespace kvn::test
