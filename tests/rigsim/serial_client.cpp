/*
 * Opens the simulator's port raw and exchanges frames over it. ask() builds on send() and
 * collect(), which feeds each byte to a splitter kept in the object, so a frame cut off by one
 * timeout is completed by the next call.
 */
#include "serial_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "civ_helpers.hpp"

namespace rigsim::test {

SerialClient::SerialClient(const std::string& path, speed_t speed) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, speed);
    tcsetattr(fd_, TCSANOW, &tio);
    // Drops bytes left from an earlier user of the port, which would otherwise be taken for the
    // first answer.
    tcflush(fd_, TCIOFLUSH);
}

SerialClient::~SerialClient() {
    if (fd_ >= 0) close(fd_);
}

void SerialClient::send(const Bytes& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::system_error(errno, std::generic_category(), "write");
}

std::vector<Frame> SerialClient::collect(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<Frame> frames;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (frames.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the deadline check.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        std::uint8_t buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        // One read can complete more frames than were asked for, and all of them are returned.
        for (ssize_t i = 0; i < n; ++i)
            if (auto f = splitter_.push(buf[i])) frames.push_back(std::move(*f));
    }
    return frames;
}

std::string SerialClient::ask(const std::string& body, std::chrono::milliseconds timeout) {
    send(buildFrame(0x94, kController, hex(body)));
    const auto frames = collect(1, timeout);
    return frames.empty() ? "" : hexOf(frames[0].body);
}

}  // namespace rigsim::test
