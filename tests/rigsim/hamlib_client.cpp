/*
 * Talks to rigctld over loopback TCP. A test first picks a port and starts the daemon on it, the
 * constructor then retries until the daemon accepts, and command() writes one line and gathers the
 * answer through readLine(). Bytes beyond the current line stay in buffer_ between calls, so a
 * command asked for too few lines leaves the rest to the next one.
 */
#include "hamlib_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace rigsim::test {

using namespace std::chrono_literals;

// Port 0 makes the kernel choose an unused port, which getsockname reads back. The socket is
// closed again so that rigctld can bind the number.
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

RigctldClient::RigctldClient(int port) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return;
        close(fd_);
        // With -1 connected() reports the failure once the deadline has passed, and the destructor
        // does not close the descriptor a second time.
        fd_ = -1;
        std::this_thread::sleep_for(100ms);
    }
}

RigctldClient::~RigctldClient() {
    if (fd_ >= 0) close(fd_);
}

std::string RigctldClient::command(const std::string& text, int lines) {
    const std::string line = text + "\n";
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "<write failed>";
    std::string out;
    for (int i = 0; i < lines; ++i) out += (i ? "|" : "") + readLine();
    return out;
}

std::string RigctldClient::readLine() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The buffer comes before the socket because one read may bring several lines:
        // "USB\n2400\n" serves both lines of command("m", 2).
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

}  // namespace rigsim::test
