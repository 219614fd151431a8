// rigsim: an Icom or Yaesu radio on a pseudo-terminal, and an Icom network
// radio on loopback UDP, for tests and for trying the program without a radio.
#include <poll.h>
#include <time.h>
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

#include "audio.hpp"
#include "cat_engine.hpp"
#include "control.hpp"
#include "lan_radio.hpp"
#include "options.hpp"
#include "pty_device.hpp"
#include "receive_audio.hpp"
#include "udp_ports.hpp"

namespace {

using namespace rigsim;

volatile std::sig_atomic_t stopRequested = 0;
// A counter rather than a flag, so that two toggles handled between passes of the loop cancel out
// instead of merging into one.
std::atomic<int> stallToggles{0};  // lock-free, so safe in a handler
volatile std::sig_atomic_t vanishRequested = 0;
volatile std::sig_atomic_t lanCloseRequested = 0;

// Only records what was asked; Runner::run() and serveLan() act on it in the main loop, where
// ordinary code may run.
void onSignal(int sig) {
    if (sig == SIGUSR1) ++stallToggles;
    else if (sig == SIGUSR2) vanishRequested = 1;
    else if (sig == SIGRTMIN) lanCloseRequested = 1;
    else stopRequested = 1;
}

void installSignals() {
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGRTMIN}) sigaction(sig, &sa, nullptr);
    // With SIGPIPE ignored, writing to a pipe whose reader has gone fails with an error instead of
    // ending the process; statusLine() counts on that.
    std::signal(SIGPIPE, SIG_IGN);
}

void logBytes(const char* direction, const Bytes& bytes) {
    // Set at the first call, so the times in the log count from the first logged line.
    static const auto start = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start).count();
    // Adding 1000 and dropping the first digit pads the milliseconds: 2007 ms gives "1007", then
    // "007", and prints as 2.007.
    std::string line = "rigsim: " + std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 + 1000).substr(1) + " " + direction;
    char hex[4];
    for (auto b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    std::cerr << line << '\n';
}

// One line per datagram: port, length, type and sequence number, first bytes after the header.
void logDatagram(const char* direction, lan::Port port, std::span<const std::uint8_t> d) {
    // Indexed by the port value, so the order must follow the lan::Port enumeration.
    static constexpr const char* names[] = {"control", "civ", "audio"};
    // Splits off the 16 header bytes and shows at most the next 24; a bare header therefore logs
    // its size and no bytes.
    Bytes head(d.begin(), d.begin() + static_cast<long>(std::min<std::size_t>(d.size(), 16)));
    Bytes rest(d.begin() + static_cast<long>(head.size()), d.begin() + static_cast<long>(std::min<std::size_t>(d.size(), 40)));
    logBytes((std::string(direction) + " " + names[port] + " " + std::to_string(d.size()) + "B").c_str(), rest);
}

// A line for whoever watches standard output, written at once, or dropped
// when nobody reads and the pipe is full: the radio never waits for a reader.
void statusLine(const std::string& line) {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    // The zero timeout makes this a question, not a wait.
    if (::poll(&out, 1, 0) != 1 || !(out.revents & POLLOUT)) return;
    const std::string text = line + '\n';
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) return;
}

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void announce(const Options& options) {
    std::printf("rigsim: %s=%s\n", options.link.c_str(), options.friendlyName().c_str());
    // Standard output to a pipe is buffered, and statusLine() writes to the descriptor directly;
    // without the flush this line could come late and out of order.
    std::fflush(stdout);
}

std::unique_ptr<AudioSource> audioSource(const LanOptions& lan, std::uint32_t seed) {
    if (lan.audioFiles.empty()) return std::make_unique<TestSignal>(seed);
    std::vector<std::vector<std::int16_t>> files;
    for (const auto& path : lan.audioFiles) {
        auto samples = loadWav(path);
        // One unreadable file stops the start: the exception leaves the Runner constructor and
        // main() turns it into exit code 1.
        if (!samples) throw std::runtime_error(samples.error());
        files.push_back(std::move(*samples));
    }
    return std::make_unique<Playlist>(std::move(files));
}

// Owns the simulated radio and its connections, and drives them from one thread. Each pass of
// run() waits for input, feeds it to the engine, collects what the radio sends by itself, serves
// the network and writes to the pseudo-terminal. Output for the terminal gathers in pending_, so a
// slow reader delays bytes without holding up the rest.
class Runner {
public:
    explicit Runner(Options options) : options_(std::move(options)) {
        if (options_.yaesu()) {
            line_ = std::make_unique<CatEngine>(options_.engine, clock_);
            return;
        }
        auto engine = std::make_unique<Engine>(options_.engine, clock_);
        // Taken before the move; the object itself stays where it is, so the pointer remains good
        // as long as line_ holds it.
        engine_ = engine.get();
        line_ = std::move(engine);
        if (!options_.lan) return;
        // A copy, because its port is replaced below by the one the sockets report, while options_
        // keeps what was asked for.
        LanOptions lan = *options_.lan;
        audio_ = audioSource(lan, options_.engine.radio.seed + 11);
        // Milliseconds to samples: 500 ms at a rate of 16000 would be 8000. The rate is divided
        // first, so the result is exact only for whole thousands. Zero stands for no marks.
        const auto markEvery = lan.audioMarks ? static_cast<std::uint64_t>(lan.audioMarks->count()) * (kAudioRate / 1000) : 0;
        heard_ = std::make_unique<ReceiveAudio>(*audio_, clock_, markEvery);
        engine_->radio().hear(heard_.get());  // the scope shows it, on the serial port too
        if (!lan.recordTx.empty()) recorder_ = std::make_unique<TxRecorder>(lan.recordTx);
        ports_ = std::make_unique<UdpPorts>(lan.host, lan.port);
        lan.port = ports_->port();
        // Built last, since it is handed the engine, the audio, the recorder and the final port
        // number.
        lanRadio_ = std::make_unique<lan::LanRadio>(lan, *engine_, *heard_, recorder_.get(), clock_,
                                                    options_.engine.radio.seed + 13);
    }

    int run() {
        const Millis start = clock_.now();
        std::unique_ptr<PtyDevice> device = std::make_unique<PtyDevice>(options_.link);
        announce(options_);
        if (ports_) {
            std::printf("rigsim: lan %s:%u\n", options_.lan->host.c_str(), static_cast<unsigned>(ports_->port()));
            std::fflush(stdout);
        }
        bool stalled = false;
        int togglesSeen = 0;
        std::optional<Millis> gone;  // when the device vanished
        std::string typed;

        while (!stopRequested) {
            const Millis now = clock_.now();
            // stallApplied_ makes the timed stall happen once; afterwards only SIGUSR1 changes the
            // state.
            if (options_.stallAfter && !stallApplied_ && now - start >= *options_.stallAfter) stalled = stallApplied_ = true;
            for (; togglesSeen < stallToggles; ++togglesSeen) stalled = !stalled;
            const bool vanishDue = options_.vanishAfter && !vanished_ && now - start >= *options_.vanishAfter;
            // vanished_ keeps the timed vanishing from repeating after the device is back, but
            // SIGUSR2 can still take it away again. A SIGUSR2 that arrives while the device is
            // gone stays pending and takes effect on the pass after its return.
            if (device && (vanishDue || vanishRequested)) {
                device.reset();  // closes everything and removes the link
                vanished_ = true;
                vanishRequested = 0;
                // Bytes meant for the old device must not turn up on the new one.
                pending_.clear();
                gone = now;
                // Without a time to come back the run ends here, which is why the block below may
                // dereference both optionals.
                if (!options_.reappearAfter) return 0;
            }
            if (!device) {
                if (now - *gone >= *options_.reappearAfter) {
                    device = std::make_unique<PtyDevice>(options_.link);
                    announce(options_);
                } else {
                    std::this_thread::sleep_for(Millis{10});
                    // Skips the rest of the pass, so the network, standard input and the engine's
                    // timers also rest while the device is gone.
                    continue;
                }
            }

            // Entries 0 and 1 are fixed, and standard input, when present, must be entry 2, as the
            // checks below use these positions. A stalled radio leaves the controller's bytes
            // unread but still sends. POLLOUT is asked for only with bytes waiting, or poll would
            // return at once on every pass.
            std::vector<pollfd> fds{{device->fd(), static_cast<short>((stalled ? 0 : POLLIN) | (pending_.empty() ? 0 : POLLOUT)), 0},
                                    {device->watchFd(), POLLIN, 0}};
            const bool typing = options_.control && !stdinClosed_;
            if (typing) fds.push_back({STDIN_FILENO, POLLIN, 0});
            if (ports_)
                for (auto p : {lan::Control, lan::Civ, lan::Audio}) fds.push_back({ports_->fd(p), POLLIN, 0});
            // The short timeout keeps the timers going without input. The network sockets only
            // wake the loop; serveLan() tries them whatever poll reported.
            poll(fds.data(), fds.size(), ports_ ? 5 : 10);

            if (fds[1].revents & POLLIN) device->onControllerClosed();
            if (fds[0].revents & POLLIN) readLine(*device);
            // A closed pipe may report POLLHUP without POLLIN, and readControl() has to run then
            // to notice the end.
            if (typing && (fds[2].revents & (POLLIN | POLLHUP))) readControl(typed);
            // Polled once per pass, with the same bytes going to the terminal and the network; a
            // second poll would not return them again for the other side.
            const Bytes own = line_->poll();
            queue(own);
            if (lanRadio_) serveLan(own);
            reportStatus();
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
        // Passed on before every batch, because the controller may change the speed while the line
        // is open.
        line_->setLineSpeed(device.lineSpeed());
        queue(line_->receive(in));
    }

    // The network side: datagrams in, the radio's own CI-V out, timers, datagrams out.
    void serveLan(const Bytes& own) {
        // Datagrams go in before the timers and the answers, so a request can be answered in the
        // same pass.
        for (auto p : {lan::Control, lan::Civ, lan::Audio})
            ports_->drain(p, [&](lan::Endpoint from, std::span<const std::uint8_t> d) {
                if (options_.verbose) logDatagram("<=", p, d);
                lanRadio_->receive(p, from, d);
            });
        if (lanCloseRequested) {
            // Cleared before acting, so one signal closes one session.
            lanCloseRequested = 0;
            lanRadio_->closeSession();
        }
        lanRadio_->unsolicited(own);
        lanRadio_->poll();
        reportStatus();  // before the answers leave: whoever waits for both sees the line first
        for (const auto& d : lanRadio_->take()) {
            if (options_.verbose) logDatagram("=>", d.from, d.bytes);
            ports_->send(d);
        }
        // Read after the sends, so the time printed with each mark lies after its datagrams were
        // handed to the system.
        const auto sentAt = monotonicNs();
        for (const auto mark : lanRadio_->takeMarks())
            statusLine("rigsim: mark " + std::to_string(mark) + " " + std::to_string(sentAt));
        for (const auto& line : lanRadio_->takeLog()) std::cerr << "rigsim: lan: " << line << '\n';
    }

    void readControl(std::string& typed) {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            // At end of input the descriptor would stay readable and spin the loop, so it leaves
            // the poll set. A last line without a newline is not applied.
            stdinClosed_ = true;
            return;
        }
        typed.append(buf, static_cast<std::size_t>(n));
        // One read may bring several lines or part of one: "ab\ncd" applies "ab" and keeps "cd"
        // for the next read. A rejected line is reported and the following ones still run.
        for (auto eol = typed.find('\n'); eol != std::string::npos; eol = typed.find('\n')) {
            if (auto error = applyControl(*line_, typed.substr(0, eol))) std::cerr << "rigsim: " << *error << '\n';
            typed.erase(0, eol + 1);
        }
    }

    // Transmitter, mode and power changes, whatever caused them.
    void reportStatus() {
        for (const auto& line : line_->radio().takeStatus()) statusLine(line);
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
        // A short write leaves the remainder, and a failed one leaves everything, for the next
        // pass.
        if (n > 0) pending_.erase(pending_.begin(), pending_.begin() + n);
    }

    static constexpr std::size_t kMaxPending = 1 << 20;
    Options options_;
    SteadyClock clock_;
    std::unique_ptr<LineDevice> line_;
    Engine* engine_ = nullptr;  // the Icom engine behind line_, which the network shares
    // Members are destroyed in reverse order, so lanRadio_ goes before the audio, recorder and
    // engine it was given.
    std::unique_ptr<AudioSource> audio_;
    std::unique_ptr<ReceiveAudio> heard_;  // the audio on the simulator's clock, for the network and the scope
    std::unique_ptr<TxRecorder> recorder_;
    std::unique_ptr<UdpPorts> ports_;
    std::unique_ptr<lan::LanRadio> lanRadio_;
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
    // Installed before the Runner exists, so a stop signal during setup is remembered and run()
    // leaves its loop at the first check, with destructors run.
    installSignals();
    try {
        return Runner(std::move(*options)).run();
    } catch (const std::exception& e) {
        std::cerr << "rigsim: " << e.what() << '\n';
        return 1;
    }
}
