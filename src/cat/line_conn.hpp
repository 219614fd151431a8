// A loopback TCP connection for a line protocol, with a time limit on every
// operation (Asio's blocking calls have none).
#pragma once

#include <asio.hpp>
#include <chrono>
#include <string>

#include "common/error.hpp"

namespace kvn {

class LineConn {
public:
    using Clock = std::chrono::steady_clock;

    LineConn() = default;
    LineConn(const LineConn&) = delete;
    LineConn& operator=(const LineConn&) = delete;

    Result<void> connect(int port, std::chrono::milliseconds limit);
    Result<void> write(const std::string& text, Clock::time_point deadline);
    // One line without its line end (CR and LF removed).
    Result<std::string> readLine(Clock::time_point deadline);
    void close();
    bool isOpen() const { return sock_.is_open(); }
    int port() const { return port_; }

private:
    // Runs the started operation until it completes or the deadline passes;
    // on time-out the socket is closed and the error is "timeout".
    Result<void> runUntil(Clock::time_point deadline, const std::error_code& result);

    asio::io_context io_;
    asio::ip::tcp::socket sock_{io_};
    asio::streambuf buf_{1 << 20};
    int port_ = 0;
};

}  // namespace kvn
