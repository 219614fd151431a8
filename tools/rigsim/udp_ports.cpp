/*
 * Opens three non-blocking UDP sockets on consecutive ports and sends datagrams from them. The
 * constructor either leaves all three bound or throws; bindAll() does one attempt and cleans up
 * after itself, so it can be tried again with another port.
 */
#include "udp_ports.hpp"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace rigsim {

UdpPorts::UdpPorts(const std::string& host, std::uint16_t port) {
    in_addr addr{};
    if (inet_pton(AF_INET, host.c_str(), &addr) != 1) throw std::runtime_error("--lan: not an IPv4 address: " + host);
    const std::uint32_t ip = ntohl(addr.s_addr);
    if (port != 0) {
        if (!bindAll(ip, port))
            throw std::runtime_error("--lan: cannot bind " + host + ":" + std::to_string(port) + "-" +
                                     std::to_string(port + 2) + ": " + std::strerror(errno));
        return;
    }
    std::mt19937 rng(std::random_device{}());
    // The top of 60000 leaves room for port + 2 within 16 bits.
    std::uniform_int_distribution<int> base(20000, 60000);
    for (int attempt = 0; attempt < 200; ++attempt)
        if (bindAll(ip, static_cast<std::uint16_t>(base(rng)))) return;
    throw std::runtime_error("--lan: no three free consecutive UDP ports");
}

UdpPorts::~UdpPorts() { closeAll(); }

void UdpPorts::closeAll() {
    for (int& fd : fds_) {
        if (fd >= 0) close(fd);
        // Marks the slot as closed, so a later call does not close a number that may belong to
        // something else by then.
        fd = -1;
    }
}

bool UdpPorts::bindAll(std::uint32_t ip, std::uint16_t port) {
    for (int i = 0; i < 3; ++i) {
        fds_[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port + i));
        a.sin_addr.s_addr = htonl(ip);
        const int size = 1 << 20;  // a second of audio and more, both ways
        setsockopt(fds_[i], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        setsockopt(fds_[i], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        if (fds_[i] < 0 || bind(fds_[i], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // close() may change errno, which the constructor still needs for its message. The
            // sockets are closed here because the destructor does not run when the constructor
            // throws.
            const int saved = errno;
            closeAll();
            errno = saved;
            return false;
        }
    }
    port_ = port;
    return true;
}

// The endpoint is in host byte order, as drain() hands it out.
void UdpPorts::send(const lan::Datagram& d) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(d.to.port);
    to.sin_addr.s_addr = htonl(d.to.ip);
    (void)sendto(fds_[d.from], d.bytes.data(), d.bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

}  // namespace rigsim
