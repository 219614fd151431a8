// A connected IPv4 UDP socket. Sending and receiving may happen from two
// tasks at once; close() ends a blocked receive.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/error.hpp"

namespace kvn::platform {

class UdpSocket {
public:
    virtual ~UdpSocket() = default;
    virtual Result<void> send(std::span<const std::uint8_t> data) = 0;
    // One datagram into `buf`; 0 bytes after `timeoutMs` without one.
    virtual Result<std::size_t> receive(std::span<std::uint8_t> buf, int timeoutMs) = 0;
    // The local IPv4 address (host order) and port.
    virtual std::uint32_t localAddress() const = 0;
    virtual std::uint16_t localPort() const = 0;
    virtual void close() = 0;
};

// Resolves `host` to an IPv4 address (error "indirizzo %s non trovato: %v")
// and connects a UDP socket to it.
Result<std::unique_ptr<UdpSocket>> dialUdp(const std::string& host, std::uint16_t port);

}  // namespace kvn::platform
