// A program started by a test: rigsim itself, or a peer such as rigctld.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rigsim::test {

class ChildProcess {
public:
    // Starts argv[0] (searched in PATH) with a pipe on standard input and
    // output; standard error goes to `errFile` (or nowhere).
    explicit ChildProcess(std::vector<std::string> argv, const std::string& errFile = "/dev/null");
    ~ChildProcess();  // SIGTERM, then SIGKILL after two seconds
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    void write(const std::string& text);
    void signal(int sig);
    // The exit status, or nothing if it is still running after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

// Finds a program in PATH.
std::optional<std::string> findProgram(const std::string& name);

}  // namespace rigsim::test
