// rigsim: an Icom radio on a pseudo-terminal, for tests and for trying the
// program without a radio.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control.hpp"
#include "options.hpp"
#include "pty_device.hpp"

namespace {

using namespace rigsim;

volatile std::sig_atomic_t stopRequested = 0;
std::atomic<int> stallToggles{0};  // lock-free, so safe in a handler
volatile std::sig_atomic_t vanishRequested = 0;

void onSignal(int sig) {
    if (sig == SIGUSR1) ++stallToggles;
    else if (sig == SIGUSR2) vanishRequested = 1;
    else stopRequested = 1;
}

void installSignals() {
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void logBytes(const char* direction, const Bytes& bytes) {
    static const auto start = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start).count();
    std::string line = "rigsim: " + std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 + 1000).substr(1) + " " + direction;
    char hex[4];
    for (auto b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    std::cerr << line << '\n';
}

void announce(const Options& options) {
    std::printf("rigsim: %s=%s\n", options.link.c_str(), options.friendlyName().c_str());
    std::fflush(stdout);
}

class Runner {
public:
    explicit Runner(Options options) : options_(std::move(options)), engine_(options_.engine, clock_) {}

    int run() {
        const Millis start = clock_.now();
        std::unique_ptr<PtyDevice> device = std::make_unique<PtyDevice>(options_.link);
        announce(options_);
        bool stalled = false;
        int togglesSeen = 0;
        std::optional<Millis> gone;  // when the device vanished
        std::string typed;

        while (!stopRequested) {
            const Millis now = clock_.now();
            if (options_.stallAfter && !stallApplied_ && now - start >= *options_.stallAfter) stalled = stallApplied_ = true;
            for (; togglesSeen < stallToggles; ++togglesSeen) stalled = !stalled;
            const bool vanishDue = options_.vanishAfter && !vanished_ && now - start >= *options_.vanishAfter;
            if (device && (vanishDue || vanishRequested)) {
                device.reset();  // closes everything and removes the link
                vanished_ = true;
                vanishRequested = 0;
                pending_.clear();
                gone = now;
                if (!options_.reappearAfter) return 0;
            }
            if (!device) {
                if (now - *gone >= *options_.reappearAfter) {
                    device = std::make_unique<PtyDevice>(options_.link);
                    announce(options_);
                } else {
                    std::this_thread::sleep_for(Millis{10});
                    continue;
                }
            }

            std::vector<pollfd> fds{{device->fd(), static_cast<short>((stalled ? 0 : POLLIN) | (pending_.empty() ? 0 : POLLOUT)), 0},
                                    {device->watchFd(), POLLIN, 0}};
            if (options_.control && !stdinClosed_) fds.push_back({STDIN_FILENO, POLLIN, 0});
            poll(fds.data(), fds.size(), 10);

            if (fds[1].revents & POLLIN) device->onControllerClosed();
            if (fds[0].revents & POLLIN) readLine(*device);
            if (fds.size() > 2 && (fds[2].revents & (POLLIN | POLLHUP))) readControl(typed);
            queue(engine_.poll());
            writeLine(*device);
        }
        return 0;
    }

private:
    void readLine(PtyDevice& device) {
        std::uint8_t buf[4096];
        const ssize_t n = ::read(device.fd(), buf, sizeof buf);
        if (n <= 0) return;
        const Bytes in(buf, buf + n);
        if (options_.verbose) logBytes("<-", in);
        engine_.setLineSpeed(device.lineSpeed());
        queue(engine_.receive(in));
    }

    void readControl(std::string& typed) {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            stdinClosed_ = true;
            return;
        }
        typed.append(buf, static_cast<std::size_t>(n));
        for (auto eol = typed.find('\n'); eol != std::string::npos; eol = typed.find('\n')) {
            if (auto error = applyControl(engine_, typed.substr(0, eol))) std::cerr << "rigsim: " << *error << '\n';
            typed.erase(0, eol + 1);
        }
    }

    void queue(const Bytes& out) {
        if (out.empty()) return;
        if (options_.verbose) logBytes("->", out);
        pending_.insert(pending_.end(), out.begin(), out.end());
        // Nobody reads the line: what a real radio sends then is lost too.
        if (pending_.size() > kMaxPending) pending_.erase(pending_.begin(), pending_.end() - kMaxPending / 2);
    }

    void writeLine(PtyDevice& device) {
        if (pending_.empty()) return;
        const ssize_t n = ::write(device.fd(), pending_.data(), pending_.size());
        if (n > 0) pending_.erase(pending_.begin(), pending_.begin() + n);
    }

    static constexpr std::size_t kMaxPending = 1 << 20;
    Options options_;
    SteadyClock clock_;
    Engine engine_;
    Bytes pending_;
    bool stallApplied_ = false;
    bool vanished_ = false;
    bool stdinClosed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = rigsim::parseOptions(args);
    if (!options) {
        std::cerr << "rigsim: " << options.error() << "\n" << rigsim::usage();
        return 2;
    }
    if (options->help) {
        std::cout << rigsim::usage();
        return 0;
    }
    installSignals();
    try {
        return Runner(std::move(*options)).run();
    } catch (const std::exception& e) {
        std::cerr << "rigsim: " << e.what() << '\n';
        return 1;
    }
}
