// The network server's three UDP sockets on consecutive ports (executable only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lan_radio.hpp"

namespace rigsim {

class UdpPorts {
public:
    // Binds host:port, port+1 and port+2; port 0 picks three free consecutive
    // ports. Throws std::runtime_error with the reason.
    UdpPorts(const std::string& host, std::uint16_t port);
    ~UdpPorts();
    UdpPorts(const UdpPorts&) = delete;
    UdpPorts& operator=(const UdpPorts&) = delete;

    std::uint16_t port() const { return port_; }
    int fd(lan::Port p) const { return fds_[p]; }
    // Every datagram waiting on one socket.
    template <typename F>
    void drain(lan::Port p, F&& each);
    void send(const lan::Datagram& d);

private:
    bool bindAll(std::uint32_t ip, std::uint16_t port);
    void closeAll();
    int fds_[3] = {-1, -1, -1};
    std::uint16_t port_ = 0;
};

}  // namespace rigsim

#include <netinet/in.h>
#include <sys/socket.h>

namespace rigsim {

template <typename F>
void UdpPorts::drain(lan::Port p, F&& each) {
    std::uint8_t buf[4096];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fds_[p], buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        each(lan::Endpoint{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)},
             std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
    }
}

}  // namespace rigsim
