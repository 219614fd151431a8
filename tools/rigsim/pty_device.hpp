// The serial port the controller opens: a pseudo-terminal whose slave side is
// reachable through a symlink. The simulator holds the slave open itself, so
// a controller can close and reopen the port without the master seeing EIO.
#pragma once

#include <cstdint>
#include <string>

namespace rigsim {

class PtyDevice {
public:
    // Creates the pseudo-terminal in raw mode and the symlink at `link`
    // (replacing an old symlink, never another kind of file). Throws
    // std::runtime_error with the reason on failure.
    explicit PtyDevice(std::string link);
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    int fd() const { return master_; }        // non-blocking master: read and write the line here
    int watchFd() const { return watch_; }    // readable when a controller closed the port
    const std::string& devicePath() const { return slavePath_; }
    const std::string& link() const { return link_; }

    // The speed the controller set on its side, in baud (0 when not a standard speed).
    std::uint32_t lineSpeed() const;

    // Handles the close events on watchFd(). A serial port forgets a
    // controller's exclusive claim (TIOCEXCL) when it is closed; a pty slave
    // that we hold open would keep it, so we drop it ourselves.
    void onControllerClosed();

private:
    void release();

    std::string link_;
    std::string slavePath_;
    int master_ = -1;
    int slave_ = -1;
    int watch_ = -1;
};

}  // namespace rigsim
