// A Yaesu radio on the pseudo-terminal: line speed, and Hamlib's own FT-991
// driver (rigctld -m 1035) driving it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "hamlib_client.hpp"
#include "serial_client.hpp"
#include "sim_process.hpp"

namespace rigsim::test {
namespace {

using namespace std::chrono_literals;

// Reads for the whole wait and does not stop at the first answer. That way an empty result means
// the port stayed silent, and surplus bytes are noticed too.
std::string talk(SerialClient& port, const std::string& text, std::chrono::milliseconds wait = 300ms) {
    port.send(Bytes(text.begin(), text.end()));
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{port.fd(), POLLIN, 0};
        // The short poll brings the loop back to its deadline when nothing arrives.
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[256];
        const ssize_t n = read(port.fd(), buf, sizeof buf);
        if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
    }
    return answer;
}

TEST(CatPty, AnnouncesTheModelAndAnswersOnlyAtItsCatRate) {
    SimProcess sim({"--model", "ft991a", "--baud", "38400"});
    EXPECT_EQ(sim.announcement(), "rigsim: " + sim.link() + "=FT-991A (rigsim)");
    struct Case {
        speed_t speed;
        const char* answer;
    };
    // Each case opens the port anew. A wrong speed before and after the right one shows that the
    // simulator looks at the speed of the moment.
    for (const auto& c : {Case{B9600, ""}, Case{B38400, "ID0670;"}, Case{B4800, ""}}) {
        SerialClient port(sim.link(), c.speed);
        EXPECT_EQ(talk(port, "ID;"), c.answer);
    }
}

TEST(CatHamlib, RigctldReadsAndSetsFrequencyAndMode) {
    if (!findProgram("rigctld")) GTEST_SKIP() << "rigctld not installed (Debian package libhamlib-utils)";
    // With --control the simulator takes operator commands on its standard input, which the test
    // uses further down.
    SimProcess sim({"--model", "ft991", "--control"});
    ASSERT_FALSE(sim.announcement().empty());
    const int port = freeLoopbackPort();
    // Declared after the simulator, so it is destroyed first and never loses its serial port while
    // it runs.
    ChildProcess rigctld({"rigctld", "-m", "1035", "-r", sim.link(), "-s", "38400", "-T", "127.0.0.1", "-t",
                          std::to_string(port)});
    RigctldClient hamlib(port);
    ASSERT_TRUE(hamlib.connected()) << "rigctld did not start";

    EXPECT_EQ(hamlib.command("f"), "14074000");
    EXPECT_EQ(hamlib.command("F 7074000"), "RPRT 0");
    EXPECT_EQ(hamlib.command("f"), "7074000");
    EXPECT_EQ(hamlib.command("M PKTUSB 3000"), "RPRT 0");
    // The 2 asks for two lines of reply, mode and width, which come back joined by a bar.
    EXPECT_EQ(hamlib.command("m", 2), "PKTUSB|3000");
    EXPECT_EQ(hamlib.command("M CW 500"), "RPRT 0");
    EXPECT_EQ(hamlib.command("m", 2), "CW|500");

    // The operator turns the radio elsewhere: Hamlib reads it from the radio.
    sim.process().write("f 14200000\nm LSB\n");
    // The operator's change reaches the radio through a pipe, without any reply to wait for, and
    // Hamlib may briefly answer from its cache. The pause covers both.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(hamlib.command("f"), "14200000");
    // The operator gave no width, so only the mode is compared.
    EXPECT_EQ(hamlib.command("m", 2).substr(0, 4), "LSB|");
    EXPECT_EQ(hamlib.command("T 1"), "RPRT 0");
    EXPECT_EQ(hamlib.command("t"), "1");
    EXPECT_EQ(hamlib.command("T 0"), "RPRT 0");
}

}  // namespace
}  // namespace rigsim::test
