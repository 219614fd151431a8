/*
 * Speaks plain TCP to a server on loopback, collecting what arrives in one growing string.
 * readUntil() does the reading and drain() is built on it; text found by an earlier call stays in
 * the string, so a later search can succeed without reading.
 */
#include "support/raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kvn::test {

RawClient::RawClient(int port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("connect failed");
}

RawClient::~RawClient() { close(); }

void RawClient::close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the socket as gone, so the destructor does not close the descriptor twice after an
    // explicit close().
    fd_ = -1;
}

void RawClient::sendText(const std::string& text) {
    ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
}

bool RawClient::readUntil(const std::string& needle, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (received.find(needle) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the loop head, where the time left is
        // worked out afresh.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return received.find(needle) != std::string::npos;
        received.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// Searches for a NUL byte, which a text stream does not contain, so reading goes on until the time
// is up or the connection ends.
void RawClient::drain(std::chrono::milliseconds limit) { readUntil(std::string(1, '\0'), limit); }

std::string eventStreamRequest(int port, const std::string& token) {
    return "GET /api/events?t=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAccept: text/event-stream\r\n\r\n";
}

}  // namespace kvn::test
