/*
 * Opens an IPv4 datagram socket tied to one peer and wraps it for sending and timed receiving.
 * dialUdp resolves the host, connects and hands the descriptor to PosixUdp, which owns it from
 * then on. The atomic closed_ flag links the calls: close() sets it, and send() and receive() fail
 * once they see it set.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/udp.hpp"

namespace kvn::platform {

namespace {

class PosixUdp final : public UdpSocket {
public:
    explicit PosixUdp(int fd) : fd_(fd) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
        // connect() has already chosen the local address, so getsockname() can report it here.
        // Both values are kept in host order: loopback reads 0x7F000001.
        addr_ = ntohl(local.sin_addr.s_addr);
        port_ = ntohs(local.sin_port);
    }
    ~PosixUdp() override {
        close();
        ::close(fd_);
    }

    Result<void> send(std::span<const std::uint8_t> data) override {
        if (closed_) return fail("socket chiuso");
        if (::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) < 0) return fail(std::strerror(errno));
        return {};
    }

    Result<std::size_t> receive(std::span<std::uint8_t> buf, int timeoutMs) override {
        if (closed_) return fail("socket chiuso");
        pollfd p{fd_, POLLIN, 0};
        int n = ::poll(&p, 1, timeoutMs);
        // Tested again because shutdown() also wakes poll(); without this a close during the wait
        // could pass for an empty datagram.
        if (closed_) return fail("socket chiuso");
        if (n <= 0) return 0;
        // poll() may announce a datagram that is then discarded, so MSG_DONTWAIT keeps recv() from
        // blocking past the timeout.
        ssize_t got = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) return 0;
            return fail(std::strerror(errno));
        }
        return static_cast<std::size_t>(got);
    }

    std::uint32_t localAddress() const override { return addr_; }
    std::uint16_t localPort() const override { return port_; }
    // The descriptor stays open until destruction so that a receive in
    // progress never sees a reused number; shutdown wakes it.
    void close() override {
        if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
    }

private:
    int fd_;
    std::atomic<bool> closed_{false};
    std::uint32_t addr_ = 0;
    std::uint16_t port_ = 0;
};

}  // namespace

Result<std::unique_ptr<UdpSocket>> dialUdp(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res); rc != 0)
        return fail(std::string("indirizzo ") + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                    std::to_string(port) + " non trovato: " + gai_strerror(rc));
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::freeaddrinfo(res);
        return fail(std::strerror(errno));
    }
    int rc = ::connect(fd, res->ai_addr, res->ai_addrlen);
    // errno is saved at once, since freeaddrinfo() and close() may overwrite it.
    int err = errno;
    ::freeaddrinfo(res);
    if (rc != 0) {
        ::close(fd);
        return fail(std::strerror(err));
    }
    return std::make_unique<PosixUdp>(fd);
}

}  // namespace kvn::platform
