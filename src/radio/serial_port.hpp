// One radio transport: a serial port, or an adapter that speaks CI-V to the
// session while driving the radio some other way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace kvn {

struct PortError {
    std::string msg;
    int code = 0;         // the system's error number (errno, or a Windows error code)
    bool closed = false;  // the port was closed by us
};

template <typename T>
using PortResult = std::expected<T, PortError>;

inline std::unexpected<PortError> errClosed() { return std::unexpected(PortError{"porta chiusa", 0, true}); }

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Returns whatever bytes are waiting; waits for the first one, and
    // returns 0 bytes after about 200 ms of silence.
    virtual PortResult<std::size_t> read(std::span<std::uint8_t> buf) = 0;
    // Writes all of `data` or fails ("timeout di scrittura" after 1 s).
    virtual PortResult<std::size_t> write(std::span<const std::uint8_t> data) = 0;
    // Idempotent; cancels blocked reads and writes and never hangs.
    virtual void close() = 0;
};

}  // namespace kvn
