// Hamlib's own IC-7300 driver (rigctld -m 3073) drives the simulator.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "child_process.hpp"
#include "sim_process.hpp"

namespace rigsim::test {
namespace {

using namespace std::chrono_literals;

int freeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}

// rigctld's plain protocol: one command per line, answers line by line.
class RigctldClient {
public:
    explicit RigctldClient(int port) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<std::uint16_t>(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return;
            close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(100ms);
        }
    }
    ~RigctldClient() {
        if (fd_ >= 0) close(fd_);
    }
    bool connected() const { return fd_ >= 0; }

    // Sends a command and returns its first `lines` answer lines, joined by '|'.
    std::string command(const std::string& text, int lines = 1) {
        const std::string line = text + "\n";
        if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "<write failed>";
        std::string out;
        for (int i = 0; i < lines; ++i) out += (i ? "|" : "") + readLine();
        return out;
    }

private:
    std::string readLine() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto eol = buffer_.find('\n'); eol != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                return line;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
        return "<no answer>";
    }
    int fd_ = -1;
    std::string buffer_;
};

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
