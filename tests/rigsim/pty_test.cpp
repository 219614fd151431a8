// The rigsim executable on its pseudo-terminal, as the program meets it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "civ_helpers.hpp"
#include "serial_client.hpp"
#include "sim_process.hpp"

namespace rigsim::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The answer to 03 is the frequency in BCD, lowest digits first: 00 40 07 14 00 reads backwards as
// 0014074000, which is 14.074 MHz.
TEST(Pty, AnnouncesItsPortAndAnswersThere) {
    SimProcess sim;
    EXPECT_EQ(sim.announcement(), "rigsim: " + sim.link() + "=IC-7300 (rigsim)");
    ASSERT_TRUE(fs::is_symlink(sim.link()));
    EXPECT_TRUE(fs::read_symlink(sim.link()).string().starts_with("/dev/pts/"));
    SerialClient port(sim.link(), B115200);
    EXPECT_EQ(port.ask("03"), "03 00 40 07 14 00");
    EXPECT_EQ(port.ask("19 00"), "19 00 94");
}

// One simulator serves three opens in a row. The client closes at the end of each round, so a
// claim or a hang-up that outlived the close would make the next open or the next answer fail.
TEST(Pty, AControllerCanCloseAndReopenThePort) {
    SimProcess sim;
    for (int round = 0; round < 3; ++round) {
        SerialClient port(sim.link(), B19200);
        ASSERT_EQ(ioctl(port.fd(), TIOCEXCL), 0);  // as the program opens it
        EXPECT_EQ(port.ask("05 00 00 07 07 00"), "FB") << "round " << round;
        EXPECT_EQ(port.ask("03"), "03 00 00 07 07 00");
    }
}

TEST(Pty, ExclusiveClaimEndsWhenTheControllerCloses) {
    // The kernel lets root open a terminal in spite of TIOCEXCL, so the busy error can only be
    // seen by another user, and only root can become one.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to open the port as another user";
    SimProcess sim;
    const auto device = fs::read_symlink(sim.link());
    // Opens the permissions to everyone, so that a refusal can only come from the exclusive claim.
    // A permission error would end in exit code 3 and not 1.
    chmod(device.c_str(), 0666);
    const auto openAsNobody = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            // The group goes first, because after setuid the process no longer has the right to
            // change it. _exit keeps the forked child from running the test program's own exit
            // handlers and flushing its buffers a second time. The codes are 0 for opened, 1 for
            // busy, 2 for no change of user and 3 for another error.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
            _exit(fd >= 0 ? 0 : errno == EBUSY ? 1 : 3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WEXITSTATUS(status);
    };
    {
        SerialClient port(sim.link(), B115200);
        ASSERT_EQ(ioctl(port.fd(), TIOCEXCL), 0);
        EXPECT_EQ(openAsNobody(), 1) << "busy while claimed";
    }
    // Leaves the simulator, a separate process, time to notice the close.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(openAsNobody(), 0) << "free after the close";
}

TEST(Pty, AnswersOnlyAtTheRequiredSpeed) {
    // A pseudo-terminal carries bytes whatever speed is set, so the silence at 9600 comes from the
    // simulator comparing the port's speed with --baud. The first client closes before the second
    // sets its own speed.
    SimProcess sim({"--baud", "19200"});
    {
        SerialClient port(sim.link(), B9600);
        EXPECT_EQ(port.ask("03", 400ms), "");
    }
    SerialClient port(sim.link(), B19200);
    EXPECT_EQ(port.ask("03"), "03 00 40 07 14 00");
}

TEST(Pty, StandbyRadioWakesUpAfterThePreambleAndPowerOn) {
    SimProcess sim({"--standby", "--boot-delay", "300"});
    SerialClient port(sim.link(), B115200);
    EXPECT_EQ(port.ask("03", 300ms), "");
    // The run of preamble bytes and the power-on command go out in one write, as one wake-up.
    Bytes wake(150, kPreamble);
    for (auto b : buildFrame(0x94, kController, hex("18 01"))) wake.push_back(b);
    port.send(wake);
    // Still silent 200 ms into a boot of 300 ms. The sleep below brings the total to about 400 ms,
    // past the end of the boot.
    EXPECT_TRUE(port.collect(1, 200ms).empty());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(port.ask("03"), "03 00 40 07 14 00");
}

TEST(Pty, ScopeDataFlowsWhileSwitchedOn) {
    SimProcess sim;
    SerialClient port(sim.link(), B115200);
    // ask() returns the first frame that arrives, whatever it is. Once both switches are on, wave
    // data could be taken for an answer, so no further question is asked after the second one.
    EXPECT_EQ(port.ask("27 10 01"), "FB");
    EXPECT_EQ(port.ask("27 11 01"), "FB");
    const auto frames = port.collect(33, 2s);  // three sweeps
    ASSERT_EQ(frames.size(), 33u);
    for (const auto& f : frames) EXPECT_EQ(hexOf(std::span(f.body).first(2)), "27 00");
}

TEST(Pty, OperatorCommandsOnStandardInputAreReported) {
    SimProcess sim({"--control"});
    SerialClient port(sim.link(), B115200);
    sim.process().write("f 7074000\n");
    const auto frames = port.collect(1, 1s);
    ASSERT_EQ(frames.size(), 1u);
    // The report goes to address 00, meaning everyone, because no controller asked for it.
    EXPECT_EQ(hexOf(frames[0].raw), "FE FE 00 94 00 00 40 07 07 00 FD");
}

TEST(Pty, StalledRadioStopsTakingBytes) {
    SimProcess sim({"--stall"});
    SerialClient port(sim.link(), B115200);
    // Without O_NONBLOCK the write that finds the terminal's buffer full would wait forever. With
    // it, that write fails with EAGAIN.
    fcntl(port.fd(), F_SETFL, fcntl(port.fd(), F_GETFL) | O_NONBLOCK);
    const Bytes frame = buildFrame(0x94, kController, hex("03"));
    std::size_t written = 0;
    // The loop is bounded, so a simulator that kept reading would fail the test and not hang it:
    // 200000 frames of 6 bytes are 1.2 MB.
    for (int i = 0; i < 200000; ++i) {
        const ssize_t n = write(port.fd(), frame.data(), frame.size());
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // errno still belongs to the failed write, since nothing between the two touches it.
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_LT(written, 200000u * frame.size());
    EXPECT_TRUE(port.collect(1, 200ms).empty());
}

TEST(Pty, VanishingDeviceFailsTheControllersPortAndRemovesTheLink) {
    SimProcess sim({"--vanish-after", "600"});
    SerialClient port(sim.link(), B115200);
    EXPECT_EQ(port.ask("03"), "03 00 40 07 14 00");
    EXPECT_EQ(sim.process().waitExit(3s), 0);
    // symlink_status looks at the link itself. Following it would report a dangling link as absent
    // too, and a link left behind would go unnoticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(sim.link())));
    std::uint8_t buf[16];
    // A terminal whose other side is gone reads as end of file or as an error, and either will do.
    // Writing must fail.
    EXPECT_LE(read(port.fd(), buf, sizeof buf), 0);
    const Bytes frame = buildFrame(0x94, kController, hex("03"));
    EXPECT_LT(write(port.fd(), frame.data(), frame.size()), 0);
}

TEST(Pty, VanishedDeviceCanComeBack) {
    SimProcess sim({"--vanish-after", "300", "--reappear-after", "300"});
    // SimProcess has already taken the first announcement, so this line is the second one, printed
    // by the same process after it came back under the same link.
    const auto again = sim.process().readLine(3s);
    EXPECT_EQ(again, sim.announcement());
    SerialClient port(sim.link(), B115200);
    EXPECT_EQ(port.ask("03"), "03 00 40 07 14 00");
}

TEST(Pty, Sigusr2MakesTheDeviceVanishNow) {
    SimProcess sim;
    sim.process().signal(SIGUSR2);
    EXPECT_EQ(sim.process().waitExit(2s), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(sim.link())));
}

TEST(Pty, TerminationRemovesTheLinkButNotAForeignFile) {
    {
        SimProcess sim;
        sim.process().signal(SIGTERM);
        EXPECT_EQ(sim.process().waitExit(2s), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(sim.link())));
    }
    char templ[] = "/tmp/rigsim-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(templ));
    const fs::path file = fs::path(templ) / "plain";
    { std::ofstream(file) << "mine"; }
    // Started directly and not through SimProcess, which picks its own link path. Here the path is
    // taken by an ordinary file, so the simulator must give up with exit code 1 and leave the file
    // alone.
    ChildProcess sim({RIGSIM_BINARY, "--link", file.string()});
    EXPECT_EQ(sim.waitExit(2s), 1);
    EXPECT_TRUE(fs::is_regular_file(file));
    fs::remove_all(templ);
}

}  // namespace
}  // namespace rigsim::test
