/*
 * Carries CI-V frames between one serial port and the pages, with two threads per session. The
 * reader cuts incoming bytes into frames and sends them to the hub as "f" events, while the writer
 * takes frames from `txq` one at a time. Both watch `done`, which `closeOnce` or the destructor
 * closes before closing the port and joining the threads. `findRadio` reads the same port with a
 * thread of its own, so it has to finish before `start` is called.
 */
#include "radio/session.hpp"

#include "host/log.hpp"
#include "platform/serial.hpp"
#include "radio/link.hpp"

namespace kvn {

namespace {

constexpr std::size_t kReadBuffer = 4096;
constexpr std::size_t kMaxFrame = 2048;
constexpr std::size_t kMinFrame = 6;
constexpr int kMaxReadErrors = 3;
constexpr int kMaxWriteErrors = 5;
constexpr auto kReadRetry = std::chrono::milliseconds(100);
constexpr auto kWriteGap = std::chrono::milliseconds(2);

constexpr std::size_t kProbeMaxFrame = 1024;
constexpr std::size_t kProbeQueue = 32;
constexpr int kProbeTries = 2;
constexpr auto kProbeWait = std::chrono::milliseconds(600);

// A frame from a radio to the controller: after the run of FE bytes, at
// least 4 bytes, destination E0 and a source that is not E0 (our own echo).
int answerSource(std::span<const std::uint8_t> f) {
    // FE FE E0 94 03 FD stops at index 2 and returns 0x94. A frame with no preamble runs `i` to
    // the end, so the size check below rejects it before anything is indexed.
    std::size_t i = 0;
    while (i < f.size() && f[i] != kPreamble) ++i;
    while (i < f.size() && f[i] == kPreamble) ++i;
    if (f.size() - i < 4) return -1;
    if (f[i] != kController || f[i + 1] == kController) return -1;
    return f[i + 1];
}

}  // namespace

Session::Session(std::unique_ptr<SerialPort> port, std::string n, int b)
    : name(std::move(n)), baud(b), port_(std::move(port)) {}

Session::~Session() {
    // Closing the signal and the port first lets a blocked read or write return, or the joins
    // would hang. It must not run on either loop thread, since a thread cannot join itself.
    done.close();
    port_->close();
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
}

void Session::start(RadioLink& link) {
    reader_ = std::thread([this, &link] { readLoop(link); });
    writer_ = std::thread([this, &link] { writeLoop(link); });
}

bool Session::closeOnce() {
    bool ran = false;
    // Callers arriving together wait here until the first has finished, so a false return also
    // means the close is complete.
    std::call_once(closeOnce_, [&] {
        ran = true;
        // Written straight to the port, ahead of anything still in `txq`, and before the port
        // closes. A failed write is ignored so that the close goes on.
        auto off = civFrame(addr, {0x1C, 0x00, 0x00});
        (void)port_->write(off);  // the transmitter is never left keyed
        done.close();
        port_->close();
        // When a loop thread does the closing it skips itself, stays joinable and is left to the
        // destructor.
        for (auto* t : {&reader_, &writer_})
            if (t->joinable() && t->get_id() != std::this_thread::get_id()) t->join();
    });
    return ran;
}

std::chrono::steady_clock::time_point Session::lastRx() const {
    std::lock_guard lock(mu_);
    return lastRx_;
}

void Session::readLoop(RadioLink& link) {
    std::vector<std::uint8_t> buf(kReadBuffer);
    FrameSplitter splitter(kMaxFrame);
    int errors = 0;
    while (!done.isClosed()) {
        auto n = port_->read(buf);
        if (!n) {
            // A read that fails because we closed the port is a normal end and is not logged.
            if (done.isClosed()) return;
            logger().info("Errore di lettura {}: {}", name, n.error().msg);
            // Three failures in a row are retried; the fourth, or a port that is gone, closes the
            // link.
            if (++errors > kMaxReadErrors || platform::isGone(n.error())) {
                link.closeAsync("Radio scollegata o porta in errore");
                return;
            }
            std::this_thread::sleep_for(kReadRetry);
            continue;
        }
        // A silent read of 0 bytes counts as success and also resets the count.
        errors = 0;
        splitter.feed(std::span<const std::uint8_t>(buf.data(), *n), [&](std::span<const std::uint8_t> f) {
            if (f.size() < kMinFrame) return;
            {
                std::lock_guard lock(mu_);
                lastRx_ = std::chrono::steady_clock::now();
            }
            link.hub.send("f", toHexLower(f));
        });
    }
}

void Session::writeLoop(RadioLink& link) {
    int failures = 0;
    for (;;) {
        std::optional<Bytes> frame;
        // Waits in slices of 100 ms so that an idle writer still notices `done`.
        while (!frame) {
            if (done.isClosed()) return;
            frame = txq.popFor(std::chrono::milliseconds(100));
        }
        if (done.isClosed()) return;
        auto n = port_->write(*frame);
        if (!n) {
            logger().info("Errore di scrittura {}: {}", name, n.error().msg);
            link.hub.sendJSON("status", {{"msg", "Scrittura sulla porta non riuscita"}, {"error", true}});
            // The sixth failure in a row ends the loop. A frame that failed is not sent again.
            if (++failures > kMaxWriteErrors || platform::isGone(n.error())) {
                link.closeAsync("La porta non accetta più dati");
                return;
            }
        } else {
            failures = 0;
        }
        std::this_thread::sleep_for(kWriteGap);
    }
}

int findRadio(Session& s, const std::vector<std::uint8_t>& addrs) {
    BoundedQueue<Bytes> frames(kProbeQueue);
    Signal stop;
    std::thread reader([&] {
        std::vector<std::uint8_t> buf(512);
        FrameSplitter splitter(kProbeMaxFrame);
        while (!stop.isClosed()) {
            auto n = s.port().read(buf);
            if (!n) return;
            splitter.feed(std::span<const std::uint8_t>(buf.data(), *n),
                          [&](std::span<const std::uint8_t> f) { frames.tryPush(Bytes(f.begin(), f.end())); });
        }
    });

    int found = -1;
    for (int attempt = 0; attempt < kProbeTries && found < 0; ++attempt) {
        // All addresses are asked at once and share one 600 ms wait. A late answer to the first
        // try still counts in the second.
        for (auto a : addrs) (void)s.port().write(civFrame(a, {0x19, 0x00}));
        auto deadline = std::chrono::steady_clock::now() + kProbeWait;
        while (found < 0) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) break;
            // An echo or a malformed frame gives -1, so the wait goes on with the time left.
            if (auto f = frames.popFor(left)) found = answerSource(*f);
        }
    }
    // The caller's read loop takes over the port only once this reader is
    // gone (it checks `stop` before every read, each lasting ≤ 200 ms).
    stop.close();
    reader.join();
    return found;
}

}  // namespace kvn
