/*
 * Logs in to the radio over UDP and then moves CI-V frames and audio between its three streams and
 * the queues used by the rest of the program. connect() starts the control stream, authorises,
 * opens the CI-V and audio streams and only then starts the loop thread, since that thread reads
 * all three. LanPort turns this into a serial port: writes are split into frames for sendCIV(),
 * reads drain the civ queue. close() stops the loop before it sends the closing packets and closes
 * the streams.
 */
#include "common/text.hpp"
#include "lan/lan_session.hpp"

#include <spdlog/fmt/fmt.h>

#include <random>

#include "host/log.hpp"
#include "lan/packets.hpp"

namespace kvn::lan {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kDefaultPort = 50001;
constexpr auto kLoginWait = 4s;
constexpr auto kAuthWait = 6s;
constexpr auto kRenewEvery = 60s;
constexpr auto kAudioTick = 20ms;
// A 1920-byte block leaves as two packets, with 1364 and 556 bytes of samples.
constexpr std::size_t kFirstAudioPart = 1364;
constexpr const char* kDefaultName = "IC-7300MK2";


// Copies at most max bytes; a shorter source leaves the rest of the field as it was.
void copyInto(Bytes& dst, std::size_t at, std::span<const std::uint8_t> src, std::size_t max) {
    std::copy_n(src.begin(), std::min(src.size(), max), dst.begin() + static_cast<long>(at));
}

}  // namespace

// Absent or wrongly typed members become empty text or 0, and a value that is not an object gives
// the defaults.
LanConfig decodeLanConfig(const nlohmann::json& j) {
    LanConfig c;
    if (!j.is_object()) return c;
    auto text = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : ""; };
    c.host = text("host");
    c.user = text("user");
    c.pass = text("pass");
    c.port = j.contains("port") && j["port"].is_number_integer() ? j["port"].get<int>() : 0;
    return c;
}

Result<std::shared_ptr<LanSession>> LanSession::connect(const LanConfig& cfg, std::function<void()> onRadioClosed) {
    const std::string host = trim(cfg.host);
    const auto port = static_cast<std::uint16_t>(cfg.port == 0 ? kDefaultPort : cfg.port);
    if (host.empty()) return fail("indica l'indirizzo IP o il nome DDNS della radio");

    auto ctl = LanStream::dial("controllo", host, port);
    if (!ctl) return std::unexpected(ctl.error());
    // The constructor is private, so make_shared cannot be used here.
    std::shared_ptr<LanSession> s(new LanSession());
    s->ctl_ = std::move(*ctl);
    s->onRadioClosed_ = std::move(onRadioClosed);
    // close() copes with a half-built session because it tests each stream pointer before using
    // it.
    auto failed = [&](std::string msg) {
        s->close();
        return std::unexpected(Error{std::move(msg)});
    };
    if (!s->ctl_->start())
        return failed(fmt::format("server della radio non raggiungibile su {}:{} (UDP). Controlla IP/DDNS, porta e che "
                                  "la radio abbia la rete attiva",
                                  host, port));
    if (auto r = s->authorise(cfg); !r) return failed(r.error().msg);
    if (auto r = s->openStreams(cfg, port); !r) return failed(r.error().msg);
    // The thread gets a raw pointer: a shared one would keep the session alive, and its
    // destructor, which ends the loop, would not run.
    s->loop_ = std::thread([raw = s.get()] { raw->loop(); });
    logger().info("Collegato in rete a {} ({}:{})", s->radioName, host, port);
    return s;
}

// Kinds 2 and 5 follow the login, 5 is repeated as the renewal and 1 is sent on closing. inner_
// needs no lock: connect() uses it before the loop starts, and close() after the loop has been
// joined.
Bytes LanSession::authPkt(std::uint8_t kind) {
    Bytes p = packet(64, 0, 0, ctl_->localSID, ctl_->remoteSID);
    p[19] = 0x30;
    p[20] = 0x01;
    p[21] = kind;
    put16le(p, 23, inner_++);
    copyInto(p, 26, authID_, 6);
    return p;
}

Result<void> LanSession::authorise(const LanConfig& cfg) {
    std::mt19937 rng(std::random_device{}());
    Bytes login = packet(128, 0, 0, ctl_->localSID, ctl_->remoteSID);
    login[19] = 0x70;
    login[20] = 0x01;
    put16le(login, 23, inner_++);
    login[26] = static_cast<std::uint8_t>(rng());
    login[27] = static_cast<std::uint8_t>(rng());
    copyInto(login, 64, encodeCredential(cfg.user), 16);
    copyInto(login, 80, encodeCredential(cfg.pass), 16);
    const std::string_view app = "icom-pc";
    std::copy(app.begin(), app.end(), login.begin() + 96);
    if (auto r = ctl_->sendTracked(login); !r) return r;

    auto answer = ctl_->expect(96, {0x60, 0x00, 0x00, 0x00, 0x00, 0x00}, kLoginWait);
    if (!answer) return fail("la radio non ha risposto al login");
    if (startsWith(std::span(*answer).subspan(48), {0xFF, 0xFF, 0xFF, 0xFE}))
        return fail("nome utente o password errati (sono quelli impostati nel menu Rete della radio)");
    // These six bytes must be stored before the first authPkt(), which copies them to the same
    // offset, 26.
    authID_.assign(answer->begin() + 26, answer->begin() + 32);

    ctl_->keepalive(2, true);
    (void)ctl_->sendTracked(authPkt(2));
    (void)ctl_->sendTracked(authPkt(5));

    // The two replies may come in either order. One deadline covers both, and the remaining time
    // is worked out anew each turn, so unrelated packets do not extend the wait.
    bool caps = false, accepted = false;
    const auto deadline = Clock::now() + kAuthWait;
    while (!(caps && accepted)) {
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return fail("la radio non ha completato l'autorizzazione");
        auto p = ctl_->readCh.popFor(left);
        if (!p) continue;
        if (p->size() == 168 && startsWith(*p, {0xA8, 0x00, 0x00, 0x00, 0x00, 0x00})) {
            // Bytes 66 to 81 are echoed in the stream request below; the 16 bytes after them hold
            // the radio's name.
            a8ID_.assign(p->begin() + 66, p->begin() + 82);
            radioName = nullStr(std::span(*p).subspan(82, 16));
            caps = true;
        } else if (p->size() == 64 && startsWith(*p, {0x40, 0x00, 0x00, 0x00, 0x00, 0x00}) && (*p)[21] == 0x05) {
            accepted = true;
        } else if (p->size() == 80 && startsWith(*p, {0x50, 0x00, 0x00, 0x00, 0x00, 0x00}) &&
                   startsWith(std::span(*p).subspan(48), {0xFF, 0xFF, 0xFF})) {
            return fail("autorizzazione rifiutata: un altro programma (RS-BA1?) è già collegato, oppure riavvia la radio");
        }
    }
    if (radioName.empty()) radioName = kDefaultName;

    Bytes req = packet(144, 0, 0, ctl_->localSID, ctl_->remoteSID);
    req[19] = 0x80;
    req[20] = 0x01;
    req[21] = 0x03;
    put16le(req, 23, inner_++);
    copyInto(req, 26, authID_, 6);
    copyInto(req, 32, a8ID_, 16);
    copyInto(req, 64, std::span(reinterpret_cast<const std::uint8_t*>(radioName.data()), radioName.size()), 32);
    copyInto(req, 96, encodeCredential(cfg.user), 16);
    req[112] = 0x01;
    req[113] = 0x01;
    req[114] = 0x04;
    req[115] = 0x04;
    // Numbers from here on are big-endian, unlike the little-endian counter at offset 23.
    put32be(req, 116, 48000);
    put32be(req, 120, 48000);
    put32be(req, 124, 50002);
    put32be(req, 128, 50003);
    put32be(req, 132, 300);
    req[136] = 0x01;
    if (auto r = ctl_->sendTracked(req); !r) return r;

    const auto streamDeadline = Clock::now() + kAuthWait;
    for (;;) {
        auto left = streamDeadline - Clock::now();
        if (left <= Clock::duration::zero()) return fail("la radio non ha aperto i flussi CI-V e audio");
        auto p = ctl_->readCh.popFor(left);
        if (!p || p->size() != 144 || !startsWith(*p, {0x90, 0x00, 0x00, 0x00, 0x00, 0x00})) continue;
        if ((*p)[96] == 0x00) continue;  // still pending
        if ((*p)[96] != 0x01) return fail("la radio ha rifiutato i flussi CI-V/audio (già in uso?)");
        ctl_->setIds(get32be(*p, 12), get32be(*p, 8));
        // Replaces the id from the login, so renewals and the closing packet carry this one.
        authID_.assign(p->begin() + 26, p->begin() + 32);
        return {};
    }
}

Result<void> LanSession::openStreams(const LanConfig& cfg, std::uint16_t port) {
    auto open = [&](const char* name, std::uint16_t p, std::unique_ptr<LanStream>& into) -> Result<void> {
        auto s = LanStream::dial(name, trim(cfg.host), p);
        if (!s) return std::unexpected(s.error());
        // Stored before start(), so that close() also finds and closes a stream that failed to
        // start.
        into = std::move(*s);
        if (auto r = into->start(); !r)
            return fail(fmt::format("flusso {}: {} (porta UDP {})", name, r.error().msg, p));
        return {};
    };
    // Ports count up from the control port: 50001 gives 50002 for CI-V and 50003 for audio.
    if (auto r = open("CI-V", static_cast<std::uint16_t>(port + 1), ser_); !r) return r;
    ser_->keepalive(1, true);
    serSeq_ = 0;
    Bytes openPkt = packet(22, 0, 0, ser_->localSID, ser_->remoteSID);
    openPkt[16] = 0xC0;
    openPkt[17] = 0x01;
    put16be(openPkt, 19, serSeq_);
    openPkt[21] = 0x05;
    (void)ser_->sendTracked(openPkt);
    if (auto r = open("audio", static_cast<std::uint16_t>(port + 2), aud_); !r) return r;
    aud_->keepalive(1, false);
    audSeq_ = 1;
    return {};
}

// Runs on the session's own thread until done is closed. Waiting at most 2 ms for CI-V keeps the
// 20 ms audio tick and the renewal on time even when no frames arrive.
void LanSession::loop() {
    auto nextAudio = Clock::now() + kAudioTick;
    auto nextRenew = Clock::now() + kRenewEvery;
    std::optional<std::uint16_t> lastCivSeq;
    while (!done.isClosed()) {
        // The CI-V stream sets the pace; the others are drained each turn.
        if (auto p = ser_->readCh.popFor(2ms)) {
            auto& d = *p;
            // Byte 17 must equal the packet length less the 21-byte header: with 28 in d[0] it has
            // to be 7, and those 7 bytes are the frame.
            if (d.size() >= 22 && d[16] == 0xC1 && d[17] == static_cast<std::uint8_t>(d[0] - 21)) {
                std::uint16_t seq = get16le(d, 6);
                // A packet repeating the previous sequence number is dropped. lastCivSeq starts
                // empty, so the first packet passes even with number 0.
                if (lastCivSeq != seq) {
                    civ.tryPush(Bytes(d.begin() + 21, d.end()));
                    lastCivSeq = seq;
                }
            }
        }
        while (auto p = aud_->readCh.tryPop()) {
            if (p->size() <= 40) continue;
            Bytes samples(p->begin() + 24, p->end());
            std::lock_guard lock(audioMu_);
            for (auto& q : audioSubs_) q->tryPush(samples);
        }
        while (auto p = ctl_->readCh.tryPop()) {
            if (p->size() == 80 && startsWith(*p, {0x50, 0x00, 0x00, 0x00, 0x00, 0x00}) &&
                startsWith(std::span(*p).subspan(48), {0x00, 0x00, 0x00}) && (*p)[64] == 0x01) {
                logger().info("Rete: la radio ha chiuso il collegamento");
                // On a thread of its own, a callback that reaches close() can join this loop. The
                // loop itself goes on until done is closed.
                if (onRadioClosed_) std::thread(onRadioClosed_).detach();
            }
        }
        auto now = Clock::now();
        if (now >= nextAudio) {
            if (auto block = txAudio.tryPop()) sendAudioFrame(*block);
            nextAudio += kAudioTick;
            // After a delay of more than one tick the schedule restarts from now instead of
            // sending a burst: due at 100 ms but reached at 150, the next block goes at 170, not
            // 120.
            if (nextAudio < now) nextAudio = now + kAudioTick;
        }
        if (now >= nextRenew) {
            (void)ctl_->sendTracked(authPkt(5));
            nextRenew = now + kRenewEvery;
        }
    }
}

Result<void> LanSession::sendCIV(std::span<const std::uint8_t> frame) {
    if (closed_) return fail("collegamento chiuso");
    Bytes p = packet(21 + frame.size(), 0, 0, ser_->localSID, ser_->remoteSID);
    std::fill(p.begin() + 1, p.begin() + 4, 0);  // the length is one byte here
    p[16] = 0xC1;
    p[17] = static_cast<std::uint8_t>(frame.size());
    {
        // Frames may come from several threads; the lock gives each its own number but does not
        // cover the sending.
        std::lock_guard lock(sendMu_);
        put16be(p, 19, serSeq_++);
    }
    std::copy(frame.begin(), frame.end(), p.begin() + 21);
    return ser_->sendTracked(std::move(p));
}

void LanSession::sendAudioFrame(const Bytes& block) {
    // Blocks of any other size are dropped, since the split below assumes exactly kAudioBlock
    // bytes.
    if (block.size() != kAudioBlock) return;
    for (auto [from, n] : {std::pair<std::size_t, std::size_t>{0, kFirstAudioPart},
                           {kFirstAudioPart, kAudioBlock - kFirstAudioPart}}) {
        Bytes p = packet(24 + n, 0, 0, aud_->localSID, aud_->remoteSID);
        p[16] = 0x80;
        // audSeq_ starts at 1, so the first packet carries 0. The cast keeps the count unbroken at
        // the wrap: 65534, 65535, 0.
        put16be(p, 18, static_cast<std::uint16_t>(audSeq_ - 1));
        put16be(p, 22, static_cast<std::uint16_t>(n));
        std::copy_n(block.begin() + static_cast<long>(from), n, p.begin() + 24);
        ++audSeq_;
        (void)aud_->sendTracked(std::move(p));
    }
}

std::shared_ptr<LanSession::AudioQueue> LanSession::addListener() {
    // A queue per listener, so that one reader does not take samples from another.
    auto q = std::make_shared<AudioQueue>(200);
    std::lock_guard lock(audioMu_);
    audioSubs_.insert(q);
    return q;
}

void LanSession::removeListener(const std::shared_ptr<AudioQueue>& q) {
    std::lock_guard lock(audioMu_);
    audioSubs_.erase(q);
}

void LanSession::close() {
    // The first caller does the work; later calls, the destructor's included, return at once.
    if (closed_.exchange(true)) return;
    done.close();
    // A thread cannot join itself, so a call from the loop skips the join.
    if (loop_.joinable() && loop_.get_id() != std::this_thread::get_id()) loop_.join();
    if (ser_ && ser_->gotRemote) {
        Bytes closePkt = packet(22, 0, 0, ser_->localSID, ser_->remoteSID);
        closePkt[16] = 0xC0;
        closePkt[17] = 0x01;
        put16be(closePkt, 19, serSeq_);
        (void)ser_->sendTracked(closePkt);
    }
    if (ctl_ && ctl_->gotRemote) {
        (void)ctl_->sendTracked(authPkt(1));
        // Leaves the streams open a little longer after the last packet has been handed over.
        std::this_thread::sleep_for(200ms);
    }
    for (auto* s : {&aud_, &ser_, &ctl_})
        if (*s) (*s)->close();
    {
        std::lock_guard lock(audioMu_);
        audioSubs_.clear();
    }
    logger().info("Collegamento di rete chiuso");
}

LanSession::~LanSession() { close(); }

// Cuts at each end byte; bytes after the last one form no frame. With 4 leading preamble bytes 2
// are kept, with 25 there are 6, and a single one stays as it is.
std::vector<Bytes> lanFrames(std::span<const std::uint8_t> data) {
    std::vector<Bytes> frames;
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != kEnd) continue;
        auto f = data.subspan(start, i + 1 - start);
        start = i + 1;
        std::size_t fe = 0;
        while (fe < f.size() && f[fe] == kPreamble) ++fe;
        std::size_t keep = fe > 10 ? 6 : std::min<std::size_t>(fe, 2);
        frames.emplace_back(f.begin() + static_cast<long>(fe - keep), f.end());
    }
    return frames;
}

// Returns 0 when nothing arrives within 200 ms. What does not fit stays in buf_: a 10-byte frame
// read through a 4-byte buffer comes out as 4, 4 and 2.
PortResult<std::size_t> LanPort::read(std::span<std::uint8_t> buf) {
    if (buf_.empty()) {
        const auto deadline = Clock::now() + 200ms;
        while (buf_.empty()) {
            // Tested only while buf_ is empty, so the rest of a frame is still delivered after
            // closing. The 20 ms slices below let a waiting read notice the end quickly.
            if (s_->done.isClosed()) return std::unexpected(PortError{"collegamento di rete chiuso", 0, true});
            auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return 0;
            if (auto f = s_->civ.popFor(std::min<Clock::duration>(left, 20ms))) buf_ = std::move(*f);
        }
    }
    std::size_t n = std::min(buf.size(), buf_.size());
    std::copy_n(buf_.begin(), n, buf.begin());
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(n));
    return n;
}

PortResult<std::size_t> LanPort::write(std::span<const std::uint8_t> data) {
    // The first failure stops the loop; frames before it have already been sent.
    for (auto& f : lanFrames(data))
        if (auto r = s_->sendCIV(f); !r) return std::unexpected(PortError{r.error().msg, 0, s_->done.isClosed()});
    return data.size();
}

void LanPort::close() {
    // The destructor calls this too; call_once keeps onClose_ to a single run, after the session
    // has closed.
    std::call_once(once_, [&] {
        s_->close();
        if (onClose_) onClose_();
    });
}

}  // namespace kvn::lan
