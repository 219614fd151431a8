// The radio's end of one UDP stream of the network protocol, for one
// controller: the handshake answers, pings both ways, numbering and keeping
// of what it sends so the controller can ask for it again, and watching the
// controller's numbers so that it can ask for what went missing.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "bcd.hpp"
#include "clock.hpp"

namespace rigsim::lan {

class RadioStream {
public:
    static constexpr Millis kKeep{3000};        // sent packets stay retransmittable this long
    static constexpr Millis kPingEvery{1000};
    static constexpr Millis kIdleAfter{1000};   // an idle packet after this long without a tracked one
    static constexpr Millis kAskAgain{200};     // a missing number is asked for again after this
    static constexpr int kMaxAsks = 5;
    static constexpr int kMaxGap = 100;         // a bigger jump is a new start, not a loss
    static constexpr int kMaxResend = 50;       // numbers served per retransmit request

    RadioStream(std::uint32_t radioId, const Clock& clock) : radioId_(radioId), clock_(clock) {}

    enum class Phase { Closed, Found, Ready };

    // A datagram from the controller. What the stream answers by itself
    // (I-am-here, ready, ping replies, retransmissions, requests for missing
    // numbers) goes to `replies`; a tracked packet for the layer above is
    // returned, once, even when it arrives again.
    std::optional<Bytes> receive(std::span<const std::uint8_t> d, std::vector<Bytes>& replies);

    // Numbers a packet whose header is filled in except the sequence, keeps it.
    Bytes track(Bytes packet);

    // Pings, idle packets (when `idle`), repeated requests for missing numbers.
    void poll(std::vector<Bytes>& out, bool idle);

    Phase phase() const { return phase_; }
    bool ready() const { return phase_ == Phase::Ready; }
    Millis lastHeard() const { return lastHeard_; }
    std::uint32_t radioId() const { return radioId_; }
    std::uint32_t peerId() const { return peerId_; }
    // The numbers asked for again so far (for the log and the tests).
    int asked() const { return asked_; }

    // A radio-side identifier for the packets the layer above builds.
    Bytes header(std::size_t length, std::uint16_t type, std::uint16_t seq = 0) const;

private:
    struct Sent {
        std::uint16_t seq;
        Bytes d;
        Millis t;
    };
    struct Missing {
        Millis asked;
        int asks;
    };

    void reset();
    bool fresh(std::uint16_t seq, std::vector<Bytes>& replies);  // false: a number seen before
    void resend(std::uint16_t first, std::uint16_t last, std::vector<Bytes>& replies, int& budget);
    void ask(const std::vector<std::uint16_t>& numbers, std::vector<Bytes>& out);

    std::uint32_t radioId_;
    const Clock& clock_;
    Phase phase_ = Phase::Closed;
    std::uint32_t peerId_ = 0;
    Millis lastHeard_{0};
    std::uint16_t sendSeq_ = 1;
    std::deque<Sent> sent_;
    Millis lastSent_{0};
    std::uint16_t pingSeq_ = 1;
    Millis nextPing_{0};
    std::optional<std::uint16_t> expected_;
    std::map<std::uint16_t, Missing> missing_;
    int asked_ = 0;
};

}  // namespace rigsim::lan
