// One UDP stream of the Icom network protocol: handshake, keepalive,
// numbering of tracked packets and retransmission when the radio asks.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/error.hpp"
#include "common/sync.hpp"
#include "platform/udp.hpp"
#include "radio/civ.hpp"

namespace kvn::lan {

class LanStream {
public:
    static Result<std::unique_ptr<LanStream>> dial(std::string name, const std::string& host, std::uint16_t port);
    ~LanStream();

    const std::string name;
    std::uint32_t localSID = 0;
    std::atomic<std::uint32_t> remoteSID{0};
    std::atomic<bool> gotRemote{false};
    BoundedQueue<Bytes> readCh{512};  // packets for the layer above

    // Are-you-there / I-am-here, then are-you-ready, 3 s each.
    Result<void> start();
    // Numbers, remembers for 3 s and sends a packet.
    Result<void> sendTracked(Bytes pkt);
    // Waits for a packet of exactly `length` bytes starting with `prefix`.
    Result<Bytes> expect(std::size_t length, std::initializer_list<std::uint8_t> prefix, std::chrono::milliseconds limit);
    // Pings every second; with `idle`, an idle packet after 1 s of silence.
    void keepalive(std::uint16_t firstPingSeq, bool idle);
    // Disconnects (when the radio is known) and stops the tasks.
    void close();

    // For the session above: the identifiers it learns from the radio.
    void setIds(std::uint32_t local, std::uint32_t remote) {
        localSID = local;
        remoteSID = remote;
    }

private:
    explicit LanStream(std::string name, std::unique_ptr<platform::UdpSocket> sock);
    void readerTask();
    void keepaliveTask(std::uint16_t pingSeq, bool idle);
    void retransmit(std::uint16_t first, std::uint16_t last);
    void sendRaw(const Bytes& p) { (void)sock_->send(p); }
    // Numbered packets from the radio: asks for the ones that went missing
    // and drops repeats. Returns whether to pass the packet up.
    bool acceptNumbered(std::uint16_t seq);
    void askFor(std::uint16_t first, std::uint16_t last);
    void askAgain();
    Bytes control(std::uint16_t type, std::uint16_t seq) const;

    struct Sent {
        std::uint16_t seq;
        Bytes d;
        std::chrono::steady_clock::time_point t;
    };

    std::unique_ptr<platform::UdpSocket> sock_;
    Signal stop_;
    std::once_flag stopOnce_;
    std::mutex mu_;
    std::uint16_t sendSeq_ = 1;
    std::deque<Sent> txbuf_;
    std::chrono::steady_clock::time_point lastSent_{};
    std::atomic<bool> pinging_{false};
    std::mutex gapMu_;
    std::optional<std::uint16_t> nextIn_;
    std::map<std::uint16_t, std::pair<std::chrono::steady_clock::time_point, int>> missing_;
    std::thread reader_, keepalive_;
};

}  // namespace kvn::lan
