// Against Hamlib's own rigctld, with its dummy radio.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "platform/platform.hpp"
#include "radio/connect.hpp"
#include "radio/routes.hpp"
#include "support/event_log.hpp"
#include "support/fs_helpers.hpp"
#include "support/log_capture.hpp"

namespace kvn::test {
namespace {

using namespace std::chrono_literals;

// Drives a real `RadioLink` through rigctld and checks what the pages would see. `ask` queues one
// frame for address E8, the link passes it on, and the answer comes back as text in the hub's
// event stream, where `events` picks it up. A test first connects with `radioConnect`, or expects
// that to fail with a given message. `hub` is declared before `link` and `events` because both are
// built on it and must be destroyed first. Without rigctld on the path every test is skipped.
class HamlibConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (platform::findOnPath("rigctld").empty()) GTEST_SKIP() << "rigctld is not installed";
        link.setModel("hamlib");
        link.setHamlibConfig({1, "Dummy", 0, "RIG", "", "ptt_type=RIG"});
    }
    TempDir dir;
    Hub hub;
    RadioLink link{hub, dir.path()};
    EventLog events{hub};

    // Sends frames the way the page does and waits for the reply frame.
    std::string ask(const std::string& hexBody, const std::string& expectPrefix) {
        // Old events go first, or an earlier reply with the same prefix would satisfy the wait.
        // The result is the text between "data: " and the blank line ending the event, or empty if
        // nothing came.
        events.clear();
        EXPECT_EQ(queueFrames(link, "fefee8e0" + hexBody + "fd"), 1);
        auto e = events.waitForText("data: fefee0e8" + expectPrefix);
        return e.empty() ? "" : e.substr(e.find("data: ") + 6, e.find("\n\n") - e.find("data: ") - 6);
    }
};

TEST_F(HamlibConnectTest, DummyRadioEndToEnd) {
    auto reply = radioConnect(link, "/dev/null", 0, "auto");
    ASSERT_TRUE(reply) << reply.error().msg;
    EXPECT_EQ((*reply)["addr"], "E8");
    EXPECT_EQ((*reply)["hamlib"], true);
    EXPECT_EQ((*reply)["radio"], "Dummy");
    EXPECT_GT((*reply)["maxHz"].get<long long>(), 0);
    auto modes = (*reply)["modes"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(modes.begin(), modes.end(), "USB"), modes.end());
    EXPECT_EQ(link.state()["addr"], "E8");

    // Frequencies travel as BCD with the lowest pair first: 00 40 07 14 00 reads backwards as
    // 0014074000, or 14.074 MHz. Reading it back must give the same five bytes.
    EXPECT_EQ(ask("050040071400", "fb"), "fefee0e8fbfd");
    EXPECT_EQ(ask("03", "03"), "fefee0e8030040071400fd");

    ask("0603", "fb");
    EXPECT_EQ(ask("04", "04"), "fefee0e8040301fd");
    ask("0601", "fb");
    ask("1a0601", "fb");
    // The dummy lists no data modes, so DATA falls back to plain USB.
    EXPECT_EQ(ask("04", "04"), "fefee0e8040101fd");
    // The data flag reads back as 00 although the setting above was acknowledged.
    EXPECT_EQ(ask("1a06", "1a06"), "fefee0e81a060001fd");

    // The dummy is keyed, read back as keyed, then released before the test goes on.
    ask("1c0001", "fb");
    EXPECT_EQ(ask("1c00", "1c00"), "fefee0e81c0001fd");
    ask("1c0000", "fb");

    ask("14010128", "fb");
    EXPECT_EQ(ask("1401", "1401"), "fefee0e814010128fd");
    EXPECT_FALSE(ask("1502", "1502").empty()) << "the S-meter answers";
    EXPECT_EQ(ask("1900", "19"), "fefee0e81900e8fd");

    link.close("Disconnesso");
    EXPECT_EQ(link.current(), nullptr);
}

TEST_F(HamlibConnectTest, MissingRigctldStopsAtTheFirstPort) {
    // An empty PATH and a folder without rigctld hide the program. `SetUp` has already run with
    // the real PATH, so the test is not skipped.
    ScopedEnv hamlib("KVN_HAMLIB", dir.path().string());
    ScopedEnv path("PATH", "");
    ScopedEnv extra("KVN_EXTRA_PORTS", "/tmp/a=A;/tmp/b=B");
    auto reply = radioConnect(link, "auto", 0, "");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().msg.starts_with("rigctld non trovato: la cartella «hamlib» deve stare accanto a Korvane.exe"))
        << reply.error().msg;
    auto status = events.settle(100ms);
    // Two ports are offered, but a missing program would fail on both alike, so just one search
    // may be announced.
    EXPECT_EQ(std::count_if(status.begin(), status.end(),
                            [](auto& e) { return e.find("Hamlib: ricerca della Dummy") != std::string::npos; }),
              1);
}

TEST_F(HamlibConnectTest, NoModelChosen) {
    link.setHamlibConfig({});
    auto reply = radioConnect(link, "auto", 0, "");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().msg, "scegli il modello Hamlib della radio nelle impostazioni");
}

TEST_F(HamlibConnectTest, RadioThatNeverAnswers) {
    // The IC-7300 backend on a port where nothing answers.
    link.setHamlibConfig({3073, "IC-7300", 19200, "RIG", "", "timeout=300,retry=0"});
    auto reply = radioConnect(link, "/dev/null", 0, "");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().msg.starts_with("Hamlib (IC-7300): la radio non risponde su /dev/null"))
        << reply.error().msg;
    // Only the start and end of the message are compared, which leaves its middle free to change.
    EXPECT_TRUE(reply.error().msg.ends_with("e che nessun altro programma usi la porta"));
}

TEST_F(HamlibConnectTest, DaemonThatDiesEndsTheSession) {
    LogCapture log;
    auto reply = radioConnect(link, "/dev/./null", 0, "");  // a command line no other test uses
    ASSERT_TRUE(reply) << reply.error().msg;
    // The brackets keep the pattern from matching the shell that carries it: "[r]igctld" matches
    // "rigctld" but not its own text. pkill returns 0 only if it found a process, so the assertion
    // also proves the daemon was running.
    ASSERT_EQ(std::system("pkill -KILL -f '[r]igctld -m 1 -r /dev/[.]/null'"), 0);
    // This text comes from the session's read loop, so the daemon's death has to surface as a read
    // error on the port.
    EXPECT_FALSE(events.waitForText("Radio scollegata o porta in errore", 5s).empty());
    EXPECT_FALSE(events.waitForText("\"connected\":false", 2s).empty());
    EXPECT_NE(log.text().find("rigctld si è chiuso: "), std::string::npos);
}

}  // namespace
}  // namespace kvn::test
