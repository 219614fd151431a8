// The controller's side of the simulator's port: open it as a serial port is
// opened (raw, at a chosen speed) and trade frames.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "frame.hpp"

namespace rigsim::test {

class SerialClient {
public:
    // Opens `path` raw at `speed` (a Bxxx constant); throws std::system_error.
    SerialClient(const std::string& path, speed_t speed);
    ~SerialClient();
    SerialClient(const SerialClient&) = delete;
    SerialClient& operator=(const SerialClient&) = delete;

    void send(const Bytes& bytes);
    // Frames received until `count` have arrived or `timeout` has passed.
    std::vector<Frame> collect(std::size_t count, std::chrono::milliseconds timeout);
    // Sends a command body to 94 and returns the answer body, or "" when none came.
    std::string ask(const std::string& body, std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    FrameSplitter splitter_;
};

}  // namespace rigsim::test
