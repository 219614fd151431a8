/*
 * Runs the platform's serial port against a pseudo-terminal, with the test playing the device on
 * the master side. The cases cover plain transfer, exclusive opening, timeouts, closing and a
 * device that disappears. Many of them also check how an error is classified, as busy, gone or
 * neither, because callers decide on that.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/serial.hpp"
#include "support/pty.hpp"

namespace kvn::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reports a failed open and returns null, so callers must assert on the pointer before using it.
// EXPECT is used because ASSERT works only in functions returning void.
std::unique_ptr<SerialPort> open(const std::string& path, int baud = 115200) {
    auto p = platform::openSerial(path, baud);
    EXPECT_TRUE(p) << (p ? "" : p.error().msg);
    return p ? std::move(*p) : nullptr;
}

TEST(SerialPort, IdleReadReturnsNothingAfterAboutTwoHundredMilliseconds) {
    Pty pty;
    auto port = open(pty.path());
    ASSERT_TRUE(port);
    std::uint8_t buf[64];
    auto start = Clock::now();
    auto n = port->read(buf);
    auto took = Clock::now() - start;
    // An idle line is a success with zero bytes, not an error. The lower time limit shows that the
    // read really waits, so a loop around it does not spin.
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0u);
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 1s);
}

TEST(SerialPort, CarriesBytesBothWays) {
    Pty pty;
    auto port = open(pty.path());
    ASSERT_TRUE(port);
    const std::uint8_t frame[] = {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    ASSERT_TRUE(port->write(frame));
    std::uint8_t got[16];
    ASSERT_EQ(::read(pty.master(), got, sizeof got), 6);
    EXPECT_TRUE(std::equal(frame, frame + 6, got));

    ASSERT_EQ(::write(pty.master(), frame, 6), 6);
    auto n = port->read(got);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 6u);
}

TEST(SerialPort, SecondOpenIsBusy) {
    Pty pty;
    auto first = open(pty.path());
    ASSERT_TRUE(first);
    auto second = platform::openSerial(pty.path(), 115200);
    ASSERT_FALSE(second);
    EXPECT_TRUE(platform::isBusy(second.error())) << second.error().msg;
    first->close();
    EXPECT_TRUE(platform::openSerial(pty.path(), 115200)) << "closing releases the port";
}

TEST(SerialPort, OpenErrors) {
    auto missing = platform::openSerial("/dev/kvn-no-such-port", 115200);
    ASSERT_FALSE(missing);
    // A missing device must not be mistaken for one in use by another program.
    EXPECT_FALSE(platform::isBusy(missing.error()));
    Pty pty;
    EXPECT_FALSE(platform::openSerial(pty.path(), 12345)) << "a speed the device cannot set";
}

TEST(SerialPort, CloseCancelsABlockedReadAndIsIdempotent) {
    Pty pty;
    auto port = open(pty.path());
    ASSERT_TRUE(port);
    std::optional<PortResult<std::size_t>> result;
    std::thread reader([&] {
        std::uint8_t buf[16];
        // Idle reads succeed with zero bytes, so the loop goes on until close turns the read into
        // an error.
        for (;;) {
            auto n = port->read(buf);
            if (!n) {
                result = n;
                return;
            }
        }
    });
    // Lets the reader get into its read before the port is closed under it.
    std::this_thread::sleep_for(300ms);
    auto start = Clock::now();
    port->close();
    port->close();
    // Joining comes before result is looked at, since the reader thread writes it.
    reader.join();
    EXPECT_LT(Clock::now() - start, 1500ms);
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().msg, "porta chiusa");
    EXPECT_TRUE(platform::isGone(result->error()));
    std::uint8_t b[1] = {0};
    EXPECT_EQ(port->write(b).error().msg, "porta chiusa");
}

TEST(SerialPort, WriteThatIsNotTakenTimesOutAfterOneSecond) {
    Pty pty;
    auto port = open(pty.path());
    ASSERT_TRUE(port);
    std::vector<std::uint8_t> lots(1 << 20, 0xFE);  // nobody reads the other side
    auto start = Clock::now();
    auto w = port->write(lots);
    auto took = Clock::now() - start;
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().msg, "timeout di scrittura");
    // A timeout leaves the device in place, so it must not be classified as gone.
    EXPECT_FALSE(platform::isGone(w.error()));
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 2s);
}

TEST(SerialPort, VanishedDeviceIsGone) {
    // Held by pointer so that the master side can be destroyed while the port is still open.
    auto pty = std::make_unique<Pty>();
    auto port = open(pty->path());
    ASSERT_TRUE(port);
    pty.reset();  // the device disappears
    std::uint8_t buf[16];
    PortResult<std::size_t> n = 0;
    // The loss need not show in the very first read, so up to five are allowed, stopping at the
    // first error.
    for (int i = 0; i < 5 && n; ++i) n = port->read(buf);
    ASSERT_FALSE(n);
    EXPECT_TRUE(platform::isGone(n.error())) << n.error().msg;
}

}  // namespace
}  // namespace kvn::test
