// Hamlib's own IC-7300 driver (rigctld -m 3073) drives the simulator.
#include <gtest/gtest.h>

#include <thread>

#include "child_process.hpp"
#include "hamlib_client.hpp"
#include "sim_process.hpp"

namespace rigsim::test {
namespace {

using namespace std::chrono_literals;

TEST(Hamlib, RigctldSetsAndReadsFrequencyAndMode) {
    if (!findProgram("rigctld")) GTEST_SKIP() << "rigctld not installed (Debian package libhamlib-utils)";
    SimProcess sim({"--control"});
    ASSERT_FALSE(sim.announcement().empty());
    const int port = freeLoopbackPort();
    ChildProcess rigctld({"rigctld", "-m", "3073", "-r", sim.link(), "-s", "19200", "-T", "127.0.0.1", "-t",
                          std::to_string(port)});
    RigctldClient hamlib(port);
    ASSERT_TRUE(hamlib.connected()) << "rigctld did not start";

    EXPECT_EQ(hamlib.command("F 14074000"), "RPRT 0");
    EXPECT_EQ(hamlib.command("f"), "14074000");
    EXPECT_EQ(hamlib.command("M USB 2400"), "RPRT 0");
    EXPECT_EQ(hamlib.command("m", 2), "USB|2400");
    EXPECT_EQ(hamlib.command("M PKTUSB 3000"), "RPRT 0");
    EXPECT_EQ(hamlib.command("m", 2), "PKTUSB|3000");

    // The operator turns the radio elsewhere: Hamlib must read it from the radio, not its cache.
    // The DATA sub-mode stays on from USB-D to LSB-D, as on the radio.
    sim.process().write("f 7074000\nm LSB 3\n");
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(hamlib.command("f"), "7074000");
    EXPECT_EQ(hamlib.command("m", 2), "PKTLSB|1800");
    EXPECT_EQ(hamlib.command("T 1"), "RPRT 0");
    EXPECT_EQ(hamlib.command("t"), "1");
    EXPECT_EQ(hamlib.command("T 0"), "RPRT 0");
}

}  // namespace
}  // namespace rigsim::test
