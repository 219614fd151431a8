// A pseudo-terminal whose slave side stands in for a serial device.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace kvn::test {

class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        path_ = ptsname(master_);
        // Keeps the slave alive between the program's opens.
        keep_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        ::close(keep_);
        ::close(master_);
    }
    const std::string& path() const { return path_; }
    int master() const { return master_; }

private:
    int master_ = -1, keep_ = -1;
    std::string path_;
};

// Holds a device the way another program holding the port would.
class PortHolder {
public:
    explicit PortHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        ::flock(fd_, LOCK_EX | LOCK_NB);
    }
    ~PortHolder() { ::close(fd_); }

private:
    int fd_;
};

}  // namespace kvn::test
