/*
 * Gives Asio's asynchronous socket operations a blocking form with a deadline. Each timed
 * operation presets its result to would_block, then runs the private io_context until the handler
 * has stored the outcome or time is up. A timeout closes the socket, so connect() has to succeed
 * again before further reads or writes. Bytes that arrive after a line end stay in the buffer for
 * the next readLine().
 */
#include "cat/line_conn.hpp"

namespace kvn {

Result<void> LineConn::runUntil(Clock::time_point deadline, const std::error_code& result) {
    // A context that has run out of work stays stopped, and run_until() would then return at once.
    io_.restart();
    io_.run_until(deadline);
    if (!io_.stopped()) {
        std::error_code ignored;
        sock_.close(ignored);
        // The handlers write to locals of the calling method, so they must have run before it
        // returns.
        io_.run();  // lets the cancelled operation finish
        return fail("timeout");
    }
    if (result) return fail(result.message());
    return {};
}

Result<void> LineConn::connect(int port, std::chrono::milliseconds limit) {
    close();
    port_ = port;
    std::error_code result = asio::error::would_block;
    asio::ip::tcp::endpoint ep(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    sock_.async_connect(ep, [&](const std::error_code& ec) { result = ec; });
    auto r = runUntil(Clock::now() + limit, result);
    if (!r) close();
    return r;
}

Result<void> LineConn::write(const std::string& text, Clock::time_point deadline) {
    if (!sock_.is_open()) return fail("connessione chiusa");
    std::error_code result = asio::error::would_block;
    asio::async_write(sock_, asio::buffer(text), [&](const std::error_code& ec, std::size_t) { result = ec; });
    return runUntil(deadline, result);
}

Result<std::string> LineConn::readLine(Clock::time_point deadline) {
    if (!sock_.is_open()) return fail("connessione chiusa");
    std::error_code result = asio::error::would_block;
    std::size_t n = 0;
    asio::async_read_until(sock_, buf_, '\n', [&](const std::error_code& ec, std::size_t len) {
        result = ec;
        n = len;
    });
    if (auto r = runUntil(deadline, result); !r) return std::unexpected(r.error());
    std::string line(asio::buffers_begin(buf_.data()), asio::buffers_begin(buf_.data()) + static_cast<long>(n));
    buf_.consume(n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

void LineConn::close() {
    std::error_code ignored;
    sock_.close(ignored);
    buf_.consume(buf_.size());
}

}  // namespace kvn
