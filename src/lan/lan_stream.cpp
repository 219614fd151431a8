/*
 * Runs one UDP stream to the radio on two threads. dial opens the socket and starts the reader,
 * which answers pings and retransmit requests itself and queues other accepted datagrams in
 * readCh, where expect looks for them. start performs the handshake through expect, so the reader
 * must already be running; keepalive then starts the second thread, which pings, repeats requests
 * for missing packets and can fill silences. mu_ guards the numbering and history of sent packets,
 * gapMu_ the record of incoming numbers. close signals both loops to end, and the destructor joins
 * them.
 */
#include "lan/lan_stream.hpp"

#include <random>

#include "lan/packets.hpp"

namespace kvn::lan {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kHandshakeWait = 3s;
constexpr auto kKeepTracked = 3s;
constexpr auto kPingEvery = 1s;
constexpr auto kIdleCheck = 100ms;
constexpr auto kIdleAfter = 1s;
// Bounds the answer to one requested range, however wide the radio makes it.
constexpr int kMaxRetransmit = 20;
constexpr std::uint16_t kFirstPingInner = 0x8304;
constexpr std::uint16_t kMaxGap = 64;  // a larger jump is a restart, not a loss
constexpr auto kAskAgainAfter = 200ms;
constexpr int kMaxAsks = 5;

enum : std::uint16_t { kIdle = 0, kRetransmit = 1, kAreYouThere = 3, kIAmHere = 4, kDisconnect = 5, kReady = 6, kPing = 7 };

}  // namespace

Result<std::unique_ptr<LanStream>> LanStream::dial(std::string name, const std::string& host, std::uint16_t port) {
    auto sock = platform::dialUdp(host, port);
    if (!sock) return std::unexpected(sock.error());
    std::unique_ptr<LanStream> s(new LanStream(std::move(name), std::move(*sock)));
    // The thread keeps a raw pointer, which stays valid because the object lives on the heap and
    // its destructor joins the thread.
    s->reader_ = std::thread([p = s.get()] { p->readerTask(); });
    return s;
}

LanStream::LanStream(std::string n, std::unique_ptr<platform::UdpSocket> sock) : name(std::move(n)), sock_(std::move(sock)) {
    localSID = localSid(sock_->localAddress(), sock_->localPort());
}

LanStream::~LanStream() {
    // Must precede the joins: both loops run until stop_ is closed.
    close();
    if (reader_.joinable()) reader_.join();
    if (keepalive_.joinable()) keepalive_.join();
}

Bytes LanStream::control(std::uint16_t type, std::uint16_t seq) const { return packet(kHeader, type, seq, localSID, remoteSID); }

Result<void> LanStream::start() {
    // UDP may lose either copy, and nothing here sends again while expect waits.
    for (int i = 0; i < 2; ++i) sendRaw(control(kAreYouThere, 0));
    auto here = expect(16, {0x10, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}, kHandshakeWait);
    if (!here) return std::unexpected(here.error());
    // Bytes 8 to 11 hold the sender's identifier; it becomes the receiver in each later header. It
    // is stored before gotRemote, which close reads before addressing a disconnect.
    remoteSID = get32be(*here, 8);
    gotRemote = true;
    for (int i = 0; i < 2; ++i) sendRaw(control(kReady, 1));
    auto ready = expect(16, {0x10, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00}, kHandshakeWait);
    if (!ready) return std::unexpected(ready.error());
    return {};
}

Result<void> LanStream::sendTracked(Bytes pkt) {
    {
        std::lock_guard lock(mu_);
        // Number, history entry and counter change under one lock, so no two packets share a
        // number. The packet needs at least 8 bytes, and the kept copy already carries its number.
        put16le(pkt, 6, sendSeq_);
        auto now = Clock::now();
        txbuf_.push_back({sendSeq_, pkt, now});
        while (!txbuf_.empty() && now - txbuf_.front().t > kKeepTracked) txbuf_.pop_front();
        ++sendSeq_;
        lastSent_ = now;
    }
    return sock_->send(pkt);
}

Result<Bytes> LanStream::expect(std::size_t length, std::initializer_list<std::uint8_t> prefix,
                                std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return fail(name + ": la radio non risponde");
        auto p = readCh.popFor(left);
        // Packets that do not match are discarded, not put back, so two callers waiting at once
        // would take each other's replies.
        if (p && p->size() == length && startsWith(*p, prefix)) return std::move(*p);
    }
}

void LanStream::readerTask() {
    std::vector<std::uint8_t> buf(2048);
    while (!stop_.isClosed()) {
        auto n = sock_->receive(buf, 200);
        if (!n) {
            if (stop_.isClosed()) return;
            // Keeps a socket that fails repeatedly from spinning this loop.
            std::this_thread::sleep_for(50ms);
            continue;
        }
        if (*n == 0) continue;
        std::span<const std::uint8_t> d(buf.data(), *n);
        if (d.size() == 21 && startsWith(d.subspan(1), {0x00, 0x00, 0x00, 0x07, 0x00})) {
            // Byte 16 is 0 in a request and 1 in a reply. The answer echoes the number and the
            // four bytes from 17; pings of either kind stop here and never reach readCh.
            if (d[16] == 0 && pinging_) {
                Bytes reply = packet(21, kPing, get16le(d, 6), localSID, remoteSID);
                reply[16] = 1;
                std::copy(d.begin() + 17, d.begin() + 21, reply.begin() + 17);
                sendRaw(reply);
            }
            continue;
        }
        if (d.size() >= 16 && startsWith(d, {0x10, 0x00, 0x00, 0x00, 0x01, 0x00})) {
            retransmit(get16le(d, 6), get16le(d, 6));
            continue;
        }
        if (d.size() >= 16 && startsWith(d, {0x18, 0x00, 0x00, 0x00, 0x01, 0x00})) {
            // Each four-byte entry is an inclusive range, first then last. A 24-byte packet holds
            // two, at 16 and 20; a shorter tail is ignored.
            for (std::size_t at = 16; at + 4 <= d.size(); at += 4) retransmit(get16le(d, at), get16le(d, at + 2));
            continue;
        }
        if (get16le(d, 4) == 0 && !acceptNumbered(get16le(d, 6))) continue;
        readCh.pushDropOldest(Bytes(d.begin(), d.end()));
    }
}

bool LanStream::acceptNumbered(std::uint16_t seq) {
    std::lock_guard lock(gapMu_);
    if (!nextIn_) {
        nextIn_ = static_cast<std::uint16_t>(seq + 1);
        return true;
    }
    // The 16-bit difference survives wrap-around: expecting 65534 and receiving 1 gives 3, so
    // 65534, 65535 and 0 are recorded as missing.
    const auto ahead = static_cast<std::uint16_t>(seq - *nextIn_);
    if (ahead == 0) {
        nextIn_ = static_cast<std::uint16_t>(seq + 1);
        return true;
    }
    if (ahead < kMaxGap) {
        // Packets went missing on the way: ask for them now and again later.
        for (std::uint16_t s = *nextIn_; s != seq; ++s) missing_[s] = {Clock::now(), 1};
        askFor(*nextIn_, static_cast<std::uint16_t>(seq - 1));
        nextIn_ = static_cast<std::uint16_t>(seq + 1);
        return true;
    }
    // Behind the expected number: a packet we asked for, or a repeat.
    return missing_.erase(seq) > 0;
}

// A single number fits in the header's own field; a range needs the 24-byte form, where both slots
// carry the same range.
void LanStream::askFor(std::uint16_t first, std::uint16_t last) {
    if (first == last) {
        sendRaw(control(kRetransmit, first));
        return;
    }
    Bytes ask = packet(24, kRetransmit, 0, localSID, remoteSID);
    for (std::size_t at : {16u, 20u}) {
        put16le(ask, at, first);
        put16le(ask, at + 2, last);
    }
    sendRaw(ask);
}

// acceptNumbered counts as the first ask, so a number is asked for at most four more times here.
// Once it is erased, a late arrival is dropped as a repeat.
void LanStream::askAgain() {
    std::lock_guard lock(gapMu_);
    const auto now = Clock::now();
    for (auto it = missing_.begin(); it != missing_.end();) {
        auto& [asked, tries] = it->second;
        if (now - asked < kAskAgainAfter) {
            ++it;
        } else if (tries >= kMaxAsks) {
            it = missing_.erase(it);  // gone for good
        } else {
            asked = now;
            ++tries;
            sendRaw(control(kRetransmit, it->first));
            ++it;
        }
    }
}

void LanStream::retransmit(std::uint16_t first, std::uint16_t last) {
    std::uint16_t seq = first;
    // The range is inclusive and seq wraps, so 65535 to 1 sends 65535, 0 and 1.
    for (int i = 0; i < kMaxRetransmit; ++i, ++seq) {
        std::optional<Bytes> kept;
        {
            std::lock_guard lock(mu_);
            for (auto it = txbuf_.rbegin(); it != txbuf_.rend(); ++it)
                if (it->seq == seq && Clock::now() - it->t <= kKeepTracked) {
                    kept = it->d;
                    break;
                }
        }
        // A packet no longer in the history is answered with an idle one under the same number, so
        // the radio still receives something for it.
        sendRaw(kept ? *kept : control(kIdle, seq));
        if (seq == last) break;
    }
}

void LanStream::keepalive(std::uint16_t firstPingSeq, bool idle) {
    // From here on the reader answers pings. Call this once: assigning to a std::thread that is
    // still joinable ends the program.
    pinging_ = true;
    keepalive_ = std::thread([this, firstPingSeq, idle] { keepaliveTask(firstPingSeq, idle); });
}

void LanStream::keepaliveTask(std::uint16_t pingSeq, bool idle) {
    std::mt19937 rng(std::random_device{}());
    std::uint16_t inner = kFirstPingInner;
    auto nextPing = Clock::now();
    while (!stop_.waitFor(kIdleCheck)) {
        auto now = Clock::now();
        if (now >= nextPing) {
            Bytes ping = packet(21, kPing, pingSeq++, localSID, remoteSID);
            // Byte 16 stays 0, which marks the ping as a request.
            ping[17] = static_cast<std::uint8_t>(rng());
            put16le(ping, 18, inner++);
            ping[20] = 0x06;
            sendRaw(ping);
            nextPing = now + kPingEvery;
        }
        askAgain();
        if (!idle) continue;
        bool quiet;
        {
            std::lock_guard lock(mu_);
            // Only sendTracked updates lastSent_, so pings do not count as traffic. The lock is
            // released before sendTracked, which takes it again.
            quiet = now - lastSent_ > kIdleAfter;
        }
        // The 0 is a placeholder; sendTracked writes the real number.
        if (quiet) (void)sendTracked(control(kIdle, 0));
    }
}

void LanStream::close() {
    std::call_once(stopOnce_, [&] {
        // The disconnect has to leave before the socket closes, and it needs the radio's
        // identifier as receiver.
        if (gotRemote)
            for (int i = 0; i < 2; ++i) sendRaw(control(kDisconnect, 0));
        stop_.close();
        sock_->close();
    });
}

}  // namespace kvn::lan
