// A bare TCP client for what an HTTP library hides: a stream read bit by bit,
// or a client that stops reading.
#pragma once

#include <chrono>
#include <string>

namespace kvn::test {

class RawClient {
public:
    // `receiveBuffer` > 0 shrinks the socket's receive buffer before connecting.
    explicit RawClient(int port, int receiveBuffer = 0);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void sendText(const std::string& text);
    // Reads until `needle` has arrived (true) or the time is up (false).
    bool readUntil(const std::string& needle, std::chrono::milliseconds limit);
    // Reads whatever arrives within `limit`.
    void drain(std::chrono::milliseconds limit);
    void close();

    std::string received;

private:
    int fd_ = -1;
};

// Request line and headers for a guarded GET with the token in the query.
std::string eventStreamRequest(int port, const std::string& token);

}  // namespace kvn::test
