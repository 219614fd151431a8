/*
 * Opens both ends of a pseudo-terminal, puts the slave into raw mode and publishes its path
 * through a symlink. The constructor takes the master, the slave, the close watch and the link in
 * that order; release() gives them back, both for the destructor and for failures once the slave
 * is set up. The caller polls the watch descriptor and calls onControllerClosed() when it becomes
 * readable.
 */
#include "pty_device.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace rigsim {
namespace {

std::runtime_error failure(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// On Linux the B constants are codes, not the speeds themselves, so they go through a table. 0
// stands for a code that is not listed.
std::uint32_t baudOf(speed_t speed) {
    static constexpr std::array<std::pair<speed_t, std::uint32_t>, 24> table{{
        {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
        {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
        {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B2000000, 2000000},
    }};
    for (const auto& [code, baud] : table)
        if (code == speed) return baud;
    return 0;
}

}  // namespace

PtyDevice::PtyDevice(std::string link) : link_(std::move(link)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) throw failure("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        close(master_);
        throw failure("grantpt/unlockpt");
    }
    std::array<char, 128> name{};
    if (ptsname_r(master_, name.data(), name.size()) != 0) {
        close(master_);
        throw failure("ptsname");
    }
    slavePath_ = name.data();
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
        // Built before the close calls, which may overwrite errno. slave_ is valid here if only
        // tcgetattr failed.
        const auto error = failure("open " + slavePath_);
        if (slave_ >= 0) close(slave_);
        close(master_);
        throw error;
    }
    // Raw mode stops echo, line buffering and newline translation, which would alter binary
    // frames.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&tio, B115200);
    tcsetattr(slave_, TCSANOW, &tio);

    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Both close events are needed, because a port opened read-only reports the second one. A
    // missing watch is not fatal.
    if (watch_ >= 0) inotify_add_watch(watch_, slavePath_.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);

    struct stat st{};
    // lstat looks at the link itself, so a link left behind whose target is gone is still found
    // and replaced.
    if (lstat(link_.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            release();
            // release() may have changed errno, and failure() takes its text from it.
            errno = EEXIST;
            throw failure(link_ + " exists and is not a symlink");
        }
        unlink(link_.c_str());
    }
    if (symlink(slavePath_.c_str(), link_.c_str()) != 0) {
        const auto error = failure("symlink " + link_);
        // No link was made, so release() must not look for one.
        link_.clear();
        release();
        throw error;
    }
}

PtyDevice::~PtyDevice() { release(); }

void PtyDevice::release() {
    if (!link_.empty()) {
        // Remove the link only while it is still ours.
        std::array<char, 256> target{};
        const auto n = readlink(link_.c_str(), target.data(), target.size() - 1);
        // Another instance may have pointed the link at its own device since. readlink adds no
        // terminator, hence the explicit length.
        if (n > 0 && std::string(target.data(), static_cast<std::size_t>(n)) == slavePath_) unlink(link_.c_str());
        link_.clear();
    }
    // The watch goes first, before our own slave is closed. Setting each descriptor to -1 makes a
    // second call harmless.
    for (int* fd : {&watch_, &slave_, &master_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

std::uint32_t PtyDevice::lineSpeed() const {
    termios tio{};
    if (tcgetattr(master_, &tio) != 0) return 0;  // on a pty master this reads the slave's settings
    return baudOf(cfgetospeed(&tio));
}

void PtyDevice::onControllerClosed() {
    // Only the fact of a close matters: the loop drains the non-blocking descriptor, and several
    // events lead to one ioctl.
    std::array<char, 4096> events{};
    bool closed = false;
    while (read(watch_, events.data(), events.size()) > 0) closed = true;
    if (closed) ioctl(slave_, TIOCNXCL);
}

}  // namespace rigsim
