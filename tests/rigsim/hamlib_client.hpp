// rigctld's plain protocol on loopback TCP, for tests that let Hamlib drive
// the simulator.
#pragma once

#include <string>

namespace rigsim::test {

int freeLoopbackPort();

// One command per line, answers line by line.
class RigctldClient {
public:
    explicit RigctldClient(int port);  // keeps trying for ten seconds
    ~RigctldClient();
    RigctldClient(const RigctldClient&) = delete;
    RigctldClient& operator=(const RigctldClient&) = delete;
    bool connected() const { return fd_ >= 0; }

    // Sends a command and returns its first `lines` answer lines, joined by '|'.
    std::string command(const std::string& text, int lines = 1);

private:
    std::string readLine();
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace rigsim::test
