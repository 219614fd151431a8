/*
 * Starts a program with pipes on its standard input and output, exchanges text with it and makes
 * sure it is gone at the end. Text read from the pipe collects in a buffer until a full line can
 * be handed out. The exit status is stored once the process has been reaped, and signalling,
 * waiting and the destructor all go by that stored value.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace rigsim::test {

using Clock = std::chrono::steady_clock;

std::optional<std::string> findProgram(const std::string& name) {
    // A name with a slash is a path already and is returned without a look at the disk.
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const auto candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::string& errFile) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the test's ends of the pipes out of the child. If the child held the
    // writing end of its own input, it would never see that input end. The copies made by dup2
    // below do not inherit the flag and stay open.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which must stay unchanged until the spawn. The
    // list ends with a null pointer, as exec requires.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // A program that is not found is tried under its bare name, so the spawn itself reports the
    // failure.
    const auto program = findProgram(argv.at(0)).value_or(argv[0]);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // As long as the test kept this end open, reading the child's output would never reach its
    // end, even after the child had exited.
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    // Reaps a child that has already ended, so no signal is sent and no zombie stays behind.
    if (!waitExit(std::chrono::milliseconds(0))) {
        signal(SIGTERM);
        if (!waitExit(std::chrono::seconds(2))) {
            signal(SIGKILL);
            waitExit(std::chrono::seconds(2));
        }
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // One read can bring several lines, so the buffer is emptied line by line before the pipe
        // is asked again.
        if (const auto eol = buffered_.find('\n'); eol != std::string::npos) {
            std::string line = buffered_.substr(0, eol);
            buffered_.erase(0, eol + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[512];
        const ssize_t n = read(out_, buf, sizeof buf);
        // At the end of the output an unfinished last line is not returned.
        if (n <= 0) return std::nullopt;
        buffered_.append(buf, static_cast<std::size_t>(n));
    }
}

void ChildProcess::write(const std::string& text) {
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write to child");
}

void ChildProcess::signal(int sig) {
    // Once the child has been reaped its process id may belong to another process, so nothing is
    // sent any more.
    if (!status_) kill(pid_, sig);
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // A child can be reaped only once, so later calls answer from the stored status.
    while (!status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Death by a signal is reported as shells do it: SIGTERM, 15, becomes 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

}  // namespace rigsim::test
