/*
 * Keeps one numbered packet conversation with a controller. receive() handles handshake, pings and
 * resend requests itself, puts what must be answered into replies and returns only data packets
 * not seen before. Outgoing data must pass through track(), which numbers it and keeps a copy for
 * resend(). poll() adds what depends on time: pings, idle packets and repeated requests for
 * numbers still missing.
 */
#include "lan_stream.hpp"

#include "lan_wire.hpp"

namespace rigsim::lan {

Bytes RadioStream::header(std::size_t length, std::uint16_t t, std::uint16_t seq) const {
    return packet(length, t, seq, radioId_, peerId_);
}

// Forgets the numbering in both directions but leaves the phase and the peer's id alone; callers
// set those.
void RadioStream::reset() {
    sendSeq_ = 1;
    sent_.clear();
    pingSeq_ = 1;
    expected_.reset();
    missing_.clear();
}

std::optional<Bytes> RadioStream::receive(std::span<const std::uint8_t> d, std::vector<Bytes>& replies) {
    // The length in the first four bytes must match the datagram exactly. A packet that fails this
    // does not count as a sign of life.
    if (d.size() < kHeader || get32le(d, 0) != d.size()) return std::nullopt;
    const Millis now = clock_.now();
    lastHeard_ = now;
    const std::uint16_t t = typeOf(d), seq = seqOf(d);
    switch (t) {
        case type::AreYouThere:
            if (d.size() != kHeader) return std::nullopt;
            // A controller that starts again starts its numbers again.
            if (phase_ == Phase::Ready || get32be(d, 8) != peerId_) reset();
            peerId_ = get32be(d, 8);
            // Only a closed stream moves to Found; one that was Ready stays Ready and merely
            // counts afresh.
            if (phase_ == Phase::Closed) phase_ = Phase::Found;
            replies.push_back(header(kHeader, type::IAmHere));
            nextPing_ = now + kPingEvery;
            lastSent_ = now;
            return std::nullopt;
        case type::Ready:
            // Without an are-you-there first, peerId_ would not be known, so a closed stream
            // ignores this.
            if (d.size() != kHeader || phase_ == Phase::Closed) return std::nullopt;
            phase_ = Phase::Ready;
            replies.push_back(header(kHeader, type::Ready, 1));
            return std::nullopt;
        case type::Disconnect:
            phase_ = Phase::Closed;
            reset();
            return std::nullopt;
        case type::Ping:
            // Byte 16 is 0 in a question and 1 in an answer. The answer repeats the number and the
            // four bytes from 17 on, so the sender can match it.
            if (d.size() == 21 && d[16] == 0 && phase_ != Phase::Closed) {
                Bytes reply = header(21, type::Ping, seq);
                reply[16] = 1;
                std::copy(d.begin() + 17, d.end(), reply.begin() + 17);
                replies.push_back(std::move(reply));
            }
            return std::nullopt;  // the controller's replies to our pings only say it is there
        case type::Retransmit: {
            // One budget covers all ranges in the packet, so a single request cannot call up more
            // than kMaxResend packets.
            int budget = kMaxResend;
            if (d.size() == kHeader) resend(seq, seq, replies, budget);
            for (std::size_t at = kHeader; at + 4 <= d.size(); at += 4) resend(get16le(d, at), get16le(d, at + 2), replies, budget);
            return std::nullopt;
        }
        case type::Data:
            if (phase_ != Phase::Ready || !fresh(seq, replies)) return std::nullopt;
            return Bytes(d.begin(), d.end());
        default: return std::nullopt;
    }
}

// Tracks the controller's numbers: a jump forward leaves a gap that is asked
// for at once; a number behind is welcome only if it fills a gap.
bool RadioStream::fresh(std::uint16_t seq, std::vector<Bytes>& replies) {
    // The first number is taken as it comes; counting starts from there.
    if (!expected_) {
        expected_ = static_cast<std::uint16_t>(seq + 1);
        return true;
    }
    // The subtraction wraps at 16 bits: with 65534 expected, a 1 is 3 ahead and 65534, 65535 and 0
    // are missing. Differences from 0x8000 up count as behind.
    const auto ahead = static_cast<std::uint16_t>(seq - *expected_);
    if (ahead < 0x8000) {
        // A jump beyond kMaxGap is accepted without asking for what lies between.
        if (ahead > 0 && ahead <= kMaxGap) {
            std::vector<std::uint16_t> gap;
            for (std::uint16_t n = *expected_; n != seq; ++n) {
                missing_[n] = {clock_.now(), 1};
                gap.push_back(n);
            }
            ask(gap, replies);
        }
        expected_ = static_cast<std::uint16_t>(seq + 1);
        return true;
    }
    // Erasing the number means a second copy of the same late packet is refused.
    return missing_.erase(seq) > 0;
}

void RadioStream::resend(std::uint16_t first, std::uint16_t last, std::vector<Bytes>& replies, int& budget) {
    const Millis now = clock_.now();
    // seq wraps with its type, so a range from 65535 to 1 yields three packets. The budget also
    // ends a range whose last number lies before its first.
    for (std::uint16_t seq = first; budget > 0; ++seq, --budget) {
        const Sent* kept = nullptr;
        for (auto it = sent_.rbegin(); it != sent_.rend() && !kept; ++it)
            if (it->seq == seq && now - it->t <= kKeep) kept = &*it;
        // A number no longer kept is answered by an idle packet bearing it.
        replies.push_back(kept ? kept->d : header(kHeader, type::Data, seq));
        if (seq == last) break;
    }
}

// One request per run of consecutive numbers: a single number in the
// header; a longer run as a 24-byte request with two (first, last) pairs
// that split it, the form controllers know.
void RadioStream::ask(const std::vector<std::uint16_t>& numbers, std::vector<Bytes>& out) {
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == static_cast<std::uint16_t>(numbers[j] + 1)) ++j;
        if (i == j) {
            out.push_back(header(kHeader, type::Retransmit, numbers[i]));
        } else {
            // Numbers 5 to 8 are sent as (5,6) and (7,8); 5 to 7 as (5,5) and (6,7).
            const std::size_t middle = i + (j - i + 1) / 2 - 1;
            Bytes p = header(kHeader + 8, type::Retransmit);
            put16le(p, 16, numbers[i]);
            put16le(p, 18, numbers[middle]);
            put16le(p, 20, numbers[middle + 1]);
            put16le(p, 22, numbers[j]);
            out.push_back(std::move(p));
        }
        asked_ += static_cast<int>(j - i + 1);
        i = j + 1;
    }
}

Bytes RadioStream::track(Bytes p) {
    const Millis now = clock_.now();
    put16le(p, 6, sendSeq_);
    // The copy is stored with its number already written, so a resend is identical to the first
    // sending.
    sent_.push_back({sendSeq_, p, now});
    while (!sent_.empty() && now - sent_.front().t > kKeep) sent_.pop_front();
    ++sendSeq_;
    lastSent_ = now;
    return p;
}

void RadioStream::poll(std::vector<Bytes>& out, bool idle) {
    if (phase_ == Phase::Closed) return;
    const Millis now = clock_.now();
    if (now >= nextPing_) {
        // Pings count in pingSeq_ and are not tracked, so they use up no data numbers.
        Bytes ping = header(21, type::Ping, pingSeq_++);
        put32le(ping, 17, static_cast<std::uint32_t>(now.count()));
        out.push_back(std::move(ping));
        nextPing_ = now + kPingEvery;
    }
    if (phase_ != Phase::Ready) return;
    // An idle packet is tracked like data and takes the next number, which lets the other side
    // notice a loss even when nothing else is sent.
    if (idle && now - lastSent_ >= kIdleAfter) out.push_back(track(header(kHeader, type::Data)));
    std::vector<std::uint16_t> again;
    // fresh() already counted the first request as 1. Once a number is dropped after kMaxAsks
    // requests, a packet that still arrives with it is refused as a duplicate.
    for (auto it = missing_.begin(); it != missing_.end();) {
        if (now - it->second.asked < kAskAgain) {
            ++it;
        } else if (it->second.asks >= kMaxAsks) {
            it = missing_.erase(it);  // lost for good
        } else {
            it->second = {now, it->second.asks + 1};
            again.push_back(it->first);
            ++it;
        }
    }
    ask(again, out);
}

}  // namespace rigsim::lan
