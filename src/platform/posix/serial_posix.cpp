// Serial ports on POSIX: termios, poll with a wake-up pipe so that close()
// can cancel a blocked read or write.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/op_gate.hpp"
#include "platform/serial.hpp"

namespace kvn::platform {

namespace {

using Clock = std::chrono::steady_clock;
// Longest time a read waits for data before it returns 0.
constexpr int kReadSilenceMs = 200;
constexpr auto kWriteLimit = std::chrono::milliseconds(1000);
constexpr auto kCloseWait = std::chrono::milliseconds(1500);

std::unexpected<PortError> sysError(int code) {
    return std::unexpected(PortError{std::strerror(code), code, false});
}

// Returns 0 for an unsupported rate. openSerial must refuse it, because B0 has the same value on
// Linux and means hang up.
speed_t speedCode(int baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        default: return 0;
    }
}

// Owns the port and both ends of the wake-up pipe. Reads and writes register with gate_, which
// lets close() refuse new ones and wait for those under way before it closes the descriptors.
class PosixSerial final : public SerialPort {
public:
    PosixSerial(int fd, int wakeRead, int wakeWrite) : fd_(fd), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {}
    ~PosixSerial() override { close(); }

    PortResult<std::size_t> read(std::span<std::uint8_t> buf) override {
        OpGate::Op op(gate_);
        if (!op) return errClosed();
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int n = ::poll(fds, 2, kReadSilenceMs);
        // Tested before the poll result, because the wake-up byte also ends the poll and must be
        // reported as a closed port.
        if (gate_.isShut()) return errClosed();
        if (n < 0) return errno == EINTR ? PortResult<std::size_t>(0) : sysError(errno);
        if (n == 0) return 0;
        ssize_t got = ::read(fd_, buf.data(), buf.size());
        if (got > 0) return static_cast<std::size_t>(got);
        // Data is returned first, so bytes that arrived before a hang-up are not lost. After a
        // successful poll, 0 bytes means the device is gone; an empty buf would look the same, so
        // callers must pass room for at least one byte.
        if (got == 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
            return sysError(EIO);  // the device has hung up
        if (errno == EAGAIN || errno == EINTR) return 0;
        return sysError(errno);
    }

    PortResult<std::size_t> write(std::span<const std::uint8_t> data) override {
        // Held for the whole call, so the bytes of two writers never mix. Reads do not take it and
        // can run alongside.
        std::lock_guard writing(wmu_);
        OpGate::Op op(gate_);
        if (!op) return errClosed();
        // One limit for the whole call, not for each chunk. On a timeout part of the data may
        // already have been sent, and the error does not say how much.
        const auto deadline = Clock::now() + kWriteLimit;
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return sysError(errno);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::unexpected(PortError{"timeout di scrittura", ETIMEDOUT, false});
            pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(left.count()));
            if (gate_.isShut()) return errClosed();
        }
        return done;
    }

    void close() override {
        if (!gate_.shut()) return;
        char b = 1;
        // The byte is never read back, so the pipe stays readable and also wakes a poll that
        // starts just after this.
        [[maybe_unused]] auto ignored = ::write(wakeWrite_, &b, 1);  // wakes every poll
        // Waits before closing, since the system may give a closed descriptor's number to another
        // file while a read still uses it.
        gate_.drain(kCloseWait);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }

private:
    int fd_, wakeRead_, wakeWrite_;
    OpGate gate_;
    std::mutex wmu_;
};

}  // namespace

PortResult<std::unique_ptr<SerialPort>> openSerial(const std::string& port, int baud) {
    // O_NONBLOCK keeps open from waiting for a carrier and makes a full output queue return
    // EAGAIN, which write handles. O_NOCTTY stops the port from becoming our controlling terminal.
    int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return sysError(errno);
    // Closes the descriptor on each failure until PosixSerial takes it over. The code is an
    // argument, so errno is read before ::close can change it.
    auto failWith = [fd](int code) {
        ::close(fd);
        return sysError(code);
    };
    // TIOCEXCL keeps other users out; root ignores it, the advisory lock
    // does not.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return failWith(errno == EWOULDBLOCK ? EBUSY : errno);
    ::ioctl(fd, TIOCEXCL);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return failWith(errno);
    ::cfmakeraw(&tio);
    // Together with the next line: 8 data bits, no parity, one stop bit, no flow control, carrier
    // ignored.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 the driver never waits; poll does all the timing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t speed = speedCode(baud);
    if (speed == 0) return failWith(EINVAL);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return failWith(errno);

    // Linux raises both lines on opening, so they are lowered here.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);  // pseudo-terminals have no modem lines
    ::tcflush(fd, TCIOFLUSH);

    int wake[2];
    // Non-blocking, so the write in close() cannot hang.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return failWith(errno);
    return std::make_unique<PosixSerial>(fd, wake[0], wake[1]);
}

// openSerial reports a lock held elsewhere as EBUSY.
bool isBusy(const PortError& e) { return e.code == EBUSY || e.code == EACCES; }

// Separates a lost device from a passing fault: a write timeout, ETIMEDOUT, does not count as
// gone.
bool isGone(const PortError& e) {
    if (e.closed) return true;
    switch (e.code) {
        case EIO: case ENXIO: case ENODEV: case EBADF: case ENOENT: case EPIPE: return true;
        default: return false;
    }
}

}  // namespace kvn::platform
