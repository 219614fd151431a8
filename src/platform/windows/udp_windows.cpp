/*
 * Provides the connected IPv4 datagram socket on Winsock. dialUdp starts Winsock, resolves the
 * host, connects and passes the socket to WinUdp, which owns it until destruction. close() sets
 * the atomic closed_ flag, which send() and receive() test before they touch the socket. Winsock
 * failures are reported as text with the numeric error code.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>

#include "platform/udp.hpp"

namespace kvn::platform {

namespace {

std::string wsaError(int code) { return "errore di rete " + std::to_string(code); }

struct WinsockInit {
    WinsockInit() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    }
};

class WinUdp final : public UdpSocket {
public:
    explicit WinUdp(SOCKET s) : s_(s) {
        sockaddr_in local{};
        int len = sizeof local;
        getsockname(s_, reinterpret_cast<sockaddr*>(&local), &len);
        // connect() has already settled the local address by now; both values are stored in host
        // order.
        addr_ = ntohl(local.sin_addr.s_addr);
        port_ = ntohs(local.sin_port);
    }
    ~WinUdp() override {
        close();
        closesocket(s_);
    }

    Result<void> send(std::span<const std::uint8_t> data) override {
        if (closed_) return fail("socket chiuso");
        if (::send(s_, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0) == SOCKET_ERROR)
            return fail(wsaError(WSAGetLastError()));
        return {};
    }

    Result<std::size_t> receive(std::span<std::uint8_t> buf, int timeoutMs) override {
        if (closed_) return fail("socket chiuso");
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s_, &set);
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        // Winsock ignores the first argument, so 0 will do.
        int n = select(0, &set, nullptr, nullptr, &tv);
        // Tested again so that a close during the wait is reported as an error and not as a
        // timeout.
        if (closed_) return fail("socket chiuso");
        if (n <= 0) return 0;
        int got = recv(s_, reinterpret_cast<char*>(buf.data()), static_cast<int>(buf.size()), 0);
        if (got == SOCKET_ERROR) {
            int e = WSAGetLastError();
            // A refused earlier datagram (ICMP) or a too-long one is not fatal.
            if (e == WSAECONNRESET || e == WSAEMSGSIZE || e == WSAEWOULDBLOCK) return 0;
            return fail(wsaError(e));
        }
        return static_cast<std::size_t>(got);
    }

    std::uint32_t localAddress() const override { return addr_; }
    std::uint16_t localPort() const override { return port_; }
    void close() override {
        // The exchange lets only the first call shut the socket down. The handle stays open until
        // the destructor, so a call in progress never meets a reused one.
        if (!closed_.exchange(true)) shutdown(s_, SD_BOTH);
    }

private:
    SOCKET s_;
    std::atomic<bool> closed_{false};
    std::uint32_t addr_ = 0;
    std::uint16_t port_ = 0;
};

}  // namespace

Result<std::unique_ptr<UdpSocket>> dialUdp(const std::string& host, std::uint16_t port) {
    // A static local is initialised once, even with concurrent callers, and before getaddrinfo,
    // which needs Winsock running.
    static WinsockInit init;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    // A host containing a colon is bracketed in the message to keep the port apart: a:b with port
    // 7 reads [a:b]:7.
    if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res); rc != 0)
        return fail(std::string("indirizzo ") + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                    std::to_string(port) + " non trovato: " + wsaError(rc));
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        freeaddrinfo(res);
        return fail(wsaError(WSAGetLastError()));
    }
    // On a datagram socket this sends nothing; it fixes the peer and selects the local address.
    // Only the first resolved address is tried.
    int rc = connect(s, res->ai_addr, static_cast<int>(res->ai_addrlen));
    freeaddrinfo(res);
    if (rc == SOCKET_ERROR) {
        int e = WSAGetLastError();
        closesocket(s);
        return fail(wsaError(e));
    }
    return std::make_unique<WinUdp>(s);
}

}  // namespace kvn::platform
