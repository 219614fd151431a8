/*
 * Plays the radio's side of a network session on three ports. A controller's packets go from
 * receive() to the handler of their port; on the control port it must log in, confirm its token
 * and ask for streams, in that order, before answerStreams() makes it owner_. The CI-V and audio
 * ports ignore packets while owner_ is empty. Replies collect in out_ until take() fetches them,
 * and poll() must be called regularly, since timeouts, delayed answers, keepalives and receive
 * audio depend on it.
 */
#include "lan_radio.hpp"

#include <algorithm>
#include <cstdio>

#include "lan_wire.hpp"

namespace rigsim::lan {
namespace {

// Whole packet lengths, header included. control() tells the requests apart by length alone, so a
// handler can read its fixed offsets without checking the size again.
constexpr std::size_t kLogin = 128, kLoginAnswer = 96, kToken = 64, kCapabilities = 168, kStreams = 144, kStatus = 80;
constexpr std::uint8_t kGranted = 0x01, kPending = 0x00, kRefused = 0x02;
constexpr std::uint8_t kCodecPcm16Mono = 0x04;
constexpr std::size_t kMaxClients = 8;

enum TokenKind : std::uint8_t { Remove = 1, Confirm = 2, Renew = 5 };

std::uint32_t parseIpv4(const std::string& host) {
    unsigned a = 127, b = 0, c = 0, d = 1;
    std::sscanf(host.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return (a & 0xFF) << 24 | (b & 0xFF) << 16 | (c & 0xFF) << 8 | (d & 0xFF);
}

// Cuts the text at max and adds no terminator; the packet must already reach past at + max.
void putText(Bytes& p, std::size_t at, std::string_view text, std::size_t max) {
    std::copy_n(text.begin(), std::min(text.size(), max), p.begin() + static_cast<long>(at));
}

// Every CI-V frame in `bytes` that the radio itself sends (no echo, no noise).
std::vector<Bytes> radioFrames(std::span<const std::uint8_t> bytes, std::uint8_t self) {
    // The splitter lives for one call, so a frame must lie whole within `bytes`; a part left at
    // the end is not carried over.
    FrameSplitter splitter;
    std::vector<Bytes> frames;
    for (const auto b : bytes)
        if (auto f = splitter.push(b); f && f->from == self) frames.push_back(std::move(f->raw));
    return frames;
}

}  // namespace

// civ_ and audioSide_ take their ids from ids_, which works because the class declares ids_ before
// them. The seed drives both the simulated losses and the token bytes, so the same seed and
// traffic repeat a run.
LanRadio::LanRadio(const LanOptions& options, Engine& engine, ReceiveAudio& audio, TxRecorder* recorder,
                   const Clock& clock, std::uint32_t seed)
    : options_(options),
      engine_(engine),
      audio_(audio),
      recorder_(recorder),
      clock_(clock),
      rng_(seed),
      ids_{streamId(parseIpv4(options.host), options.port),
           streamId(parseIpv4(options.host), static_cast<std::uint16_t>(options.port + 1)),
           streamId(parseIpv4(options.host), static_cast<std::uint16_t>(options.port + 2))},
      civ_(ids_[Civ], clock),
      audioSide_(ids_[Audio], clock) {}

bool LanRadio::lose() {
    if (!owner_ || options_.drop <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < options_.drop;
}

void LanRadio::sendTracked(Port port, Endpoint to, RadioStream& stream, Bytes p, bool mayLose) {
    // The packet is numbered and kept before the loss is decided, so a lost one leaves a gap in
    // the numbers and can be sent again when the controller asks for it.
    Bytes sent = stream.track(std::move(p));
    if (mayLose && lose()) return;
    sendRaw(port, to, std::move(sent));
}

void LanRadio::receive(Port port, Endpoint from, std::span<const std::uint8_t> d) {
    if (silent_ || d.size() < kHeader) return;
    // A numbered packet lost on the way: the stream will notice the gap.
    if (typeOf(d) == type::Data && lose()) return;
    switch (port) {
        case Control: return control(from, d);
        case Civ: return civ(from, d);
        case Audio: return audio(from, d);
    }
}

void LanRadio::control(Endpoint from, std::span<const std::uint8_t> d) {
    auto it = clients_.find(from);
    if (it == clients_.end()) {
        // Only an are-you-there creates a client, and at most kMaxClients exist at once; other
        // packets from unknown addresses get no answer.
        if (typeOf(d) != type::AreYouThere || clients_.size() >= kMaxClients) return;
        it = clients_.emplace(from, std::make_unique<Client>(ids_[Control], clock_)).first;
    }
    Client& c = *it->second;
    std::vector<Bytes> replies;
    const auto p = c.stream.receive(d, replies);
    for (auto& r : replies) sendRaw(Control, from, std::move(r));
    if (c.stream.phase() == RadioStream::Phase::Closed) {  // the controller said goodbye
        // The session must end before the client is erased, or owner_ would name a controller that
        // is no longer in clients_.
        if (owner_ == from) endSession("the controller disconnected");
        clients_.erase(it);
        return;
    }
    if (!p) return;
    if (p->size() == kLogin) login(c, from, *p);
    else if (p->size() == kToken) token(c, from, *p);
    else if (p->size() == kStreams) streamRequest(c, from, *p);
}

// Builds the part that control answers share: length, kind, the echoed request counter and the six
// token bytes at 26. The longest, 168 bytes, has a payload of 152, which still fits the single
// length byte. The packet number is left for track() to fill in.
Bytes LanRadio::controlReply(Client& c, std::size_t length, std::uint8_t kind) {
    Bytes p = c.stream.header(length, type::Data);
    p[19] = static_cast<std::uint8_t>(length - kHeader);  // payload length
    p[20] = 0x02;                                        // an answer
    p[21] = kind;
    put16le(p, 23, c.inner);
    std::copy(c.auth.begin(), c.auth.end(), p.begin() + 26);
    return p;
}

void LanRadio::login(Client& c, Endpoint from, std::span<const std::uint8_t> d) {
    c.inner = get16le(d, 23);
    const std::string user = decodeCredential(d.subspan(64, 16)), pass = decodeCredential(d.subspan(80, 16));
    const bool good = user == options_.user && pass == options_.pass;
    // Each attempt replaces the earlier login state, so even a controller that had confirmed its
    // token must confirm the new one.
    c.loggedIn = good;
    c.confirmed = false;
    c.auth = {};
    if (good) {
        c.user = user;
        c.auth[0] = d[26];  // the controller's token request, then our token
        c.auth[1] = d[27];
        for (std::size_t i = 2; i < c.auth.size(); ++i) c.auth[i] = static_cast<std::uint8_t>(rng_());
    }
    Bytes a = controlReply(c, kLoginAnswer, 0x00);
    // Success and refusal have the same length and differ in content: a refusal carries FF FF FF
    // FE at 48 to 51.
    if (good) putText(a, 64, "FTTH", 16);  // connection type
    else std::fill(a.begin() + 48, a.begin() + 52, 0xFF), a[51] = 0xFE;
    log(good ? "login of " + user : "login refused: wrong user name or password (user \"" + user + "\")");
    sendTracked(Control, from, c.stream, std::move(a));
}

void LanRadio::token(Client& c, Endpoint from, std::span<const std::uint8_t> d) {
    c.inner = get16le(d, 23);
    const std::uint8_t kind = d[21];
    // The six bytes must equal those handed out by login(), the controller's own two included.
    // After a logout loggedIn is false, so the old token fails here too.
    if (!c.loggedIn || !std::equal(c.auth.begin(), c.auth.end(), d.begin() + 26)) {
        Bytes a = controlReply(c, kToken, kind);
        std::fill(a.begin() + 48, a.begin() + 52, 0xFF);  // unknown token
        return sendTracked(Control, from, c.stream, std::move(a));
    }
    const bool busy = options_.busy || (owner_ && *owner_ != from);
    switch (kind) {
        case Confirm: {
            if (busy) {
                // The refusal takes the form of a status packet with FF bytes at 48, not of a
                // token answer, and confirmed is left as it was.
                Bytes refusal = controlReply(c, kStatus, 0x00);
                std::fill(refusal.begin() + 48, refusal.begin() + 52, 0xFF);
                log("authorisation refused: another program holds the radio");
                return sendTracked(Control, from, c.stream, std::move(refusal));
            }
            c.confirmed = true;
            sendTracked(Control, from, c.stream, controlReply(c, kToken, Confirm));
            Bytes caps = controlReply(c, kCapabilities, 0x00);
            // The 16 identity bytes fill 66 to 81, directly before the model name at 82. The
            // radio's CI-V address appears here and again at 116.
            const Bytes identity{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x90, 0xC7, 0x10, 0x73, 0x00, engine_.radio().address(), 0x01};
            std::copy(identity.begin(), identity.end(), caps.begin() + 66);
            putText(caps, 82, engine_.radio().model().name, 16);
            putText(caps, 98, "ICOM_VAUDIO", 16);
            caps[116] = engine_.radio().address();
            return sendTracked(Control, from, c.stream, std::move(caps));
        }
        case Renew:
            // A renewal without an earlier confirmation gets no answer.
            if (c.confirmed) sendTracked(Control, from, c.stream, controlReply(c, kToken, Renew));
            return;
        case Remove:
            sendTracked(Control, from, c.stream, controlReply(c, kToken, Remove));
            if (owner_ == from) endSession("logout");
            // The client itself stays in clients_, so the controller can log in again without a
            // new handshake.
            c.loggedIn = c.confirmed = false;
            return;
        default: return;
    }
}

void LanRadio::streamRequest(Client& c, Endpoint from, std::span<const std::uint8_t> d) {
    if (!c.confirmed || !std::equal(c.auth.begin(), c.auth.end(), d.begin() + 26)) return;
    c.inner = get16le(d, 23);
    // Kept because the grant may come later from poll(), when answerStreams() still has to know
    // whether receive audio was asked for.
    c.request.assign(d.begin(), d.end());
    const bool rx = d[112] != 0, tx = d[113] != 0;
    // Codec and rate count only for a direction that is switched on; the fields of an unused one
    // may hold anything.
    const bool formatOk = (!rx || (d[114] == kCodecPcm16Mono && get32be(d, 116) == kAudioRate)) &&
                          (!tx || (d[115] == kCodecPcm16Mono && get32be(d, 120) == kAudioRate));
    if (!formatOk) log("streams refused: this radio serves only 16-bit mono PCM at 48 kHz");
    if (options_.refuseStreams || !formatOk || options_.busy || (owner_ && *owner_ != from))
        return answerStreams(c, from, kRefused);
    // With pendingAnswers = 3, one "pending" goes out now and pendingLeft becomes 2. poll() sends
    // two more after 250 and 500 ms and the grant after 750 ms, which leaves pendingLeft at -1.
    if (options_.pendingAnswers > 0) {
        answerStreams(c, from, kPending);
        c.pendingLeft = options_.pendingAnswers - 1;
        c.nextAnswer = clock_.now() + kPendingEvery;
        return;
    }
    answerStreams(c, from, kGranted);
}

void LanRadio::answerStreams(Client& c, Endpoint from, std::uint8_t status) {
    Bytes a = controlReply(c, kStreams, 0x03);
    putText(a, 64, engine_.radio().model().name, 32);
    a[96] = status;
    sendTracked(Control, from, c.stream, std::move(a));
    if (status != kGranted) {
        if (status == kRefused) log("streams refused");
        return;
    }
    // Possible when two controllers were both waiting on "pending" answers: neither was owner when
    // it asked, and the later grant wins.
    if (owner_ && *owner_ != from) endSession("another controller took over");
    owner_ = from;
    grantedAt_ = clock_.now();
    rxAudio_ = c.request.size() == kStreams && c.request[112] != 0;
    // Forgetting the peers makes both ports wait for a new are-you-there, so an address from an
    // earlier session cannot carry on in this one.
    civ_.peer.reset();
    audioSide_.peer.reset();
    civOpen_ = false;
    if (recorder_) recorder_->restart();
    // Status: no error, connected, and the ports of the two streams.
    Bytes status80 = controlReply(c, kStatus, 0x00);
    // A control port of 50000 announces 50001 for CI-V and 50002 for audio.
    put16be(status80, 66, static_cast<std::uint16_t>(options_.port + 1));
    put16be(status80, 70, static_cast<std::uint16_t>(options_.port + 2));
    sendTracked(Control, from, c.stream, std::move(status80));
    log("streams open for " + c.user);
}

// Ends only the stream session; the client's entry and login are the caller's concern. Without an
// owner it does nothing, so it logs one line per session.
void LanRadio::endSession(const std::string& why) {
    if (!owner_) return;
    owner_.reset();
    grantedAt_.reset();
    civ_.peer.reset();
    audioSide_.peer.reset();
    civOpen_ = rxAudio_ = false;
    if (recorder_) recorder_->flush();
    log("session closed: " + why);
}

void LanRadio::closeSession() {
    if (!owner_) return;
    const auto it = clients_.find(*owner_);
    if (it != clients_.end()) {
        Bytes notice = controlReply(*it->second, kStatus, 0x00);
        // Wipes the length, kind, counter and token that controlReply() filled in; the notice goes
        // out with zeros there.
        std::fill(notice.begin() + 19, notice.begin() + 32, 0x00);
        notice[64] = 0x01;  // disconnected
        // Exempt from simulated loss, and sent while owner_ still holds the address, which
        // endSession() clears.
        sendTracked(Control, *owner_, it->second->stream, std::move(notice), false);
        it->second->loggedIn = it->second->confirmed = false;
    }
    endSession("the radio closed it");
}

void LanRadio::civ(Endpoint from, std::span<const std::uint8_t> d) {
    if (!owner_) return;  // the port opens with a granted session
    // A different address becomes the peer only by starting a handshake, and CI-V must then be
    // opened anew.
    if (civ_.peer != from) {
        if (typeOf(d) != type::AreYouThere) return;
        civ_.peer = from;
        civOpen_ = false;
    }
    std::vector<Bytes> replies;
    const auto p = civ_.stream.receive(d, replies);
    for (auto& r : replies) sendRaw(Civ, from, std::move(r));
    if (civ_.stream.phase() == RadioStream::Phase::Closed) {
        civ_.peer.reset();
        civOpen_ = false;
        return;
    }
    if (!p || p->size() < 21) return;
    // Subtype C0 opens the CI-V stream with 05 at byte 21 and closes it with any other value. The
    // flag governs only unsolicited(); answers to commands go out regardless.
    if ((*p)[16] == 0xC0 && p->size() >= 22) civOpen_ = (*p)[21] == 0x05;
    if ((*p)[16] != 0xC1) return;
    // The declared length is capped by the bytes present, so a packet that claims too much cannot
    // make the span run past its end.
    const std::size_t n = std::min<std::size_t>(get16le(*p, 17), p->size() - 21);
    const Bytes answer = engine_.receive(std::span(*p).subspan(21, n), Link::Network);
    // Each frame of the answer travels in a packet of its own.
    for (const auto& f : radioFrames(answer, engine_.radio().address())) sendCiv(f);
}

void LanRadio::sendCiv(std::span<const std::uint8_t> frame) {
    if (!civ_.peer || !civ_.stream.ready()) return;
    Bytes p = civ_.stream.header(21 + frame.size(), type::Data);
    p[16] = 0xC1;
    put16le(p, 17, static_cast<std::uint16_t>(frame.size()));
    put16be(p, 19, civCounter_++);
    std::copy(frame.begin(), frame.end(), p.begin() + 21);
    Bytes sent = civ_.stream.track(std::move(p));
    // Tracked once, so both copies bear the same number. Only the second can be dropped, which
    // means at least one arrives when duplication is on.
    if (options_.duplicateCiv) sendRaw(Civ, *civ_.peer, sent);
    if (!lose()) sendRaw(Civ, *civ_.peer, std::move(sent));
}

void LanRadio::unsolicited(std::span<const std::uint8_t> civBytes) {
    if (!civOpen_ || silent_) return;
    for (const auto& f : radioFrames(civBytes, engine_.radio().address())) sendCiv(f);
}

void LanRadio::audio(Endpoint from, std::span<const std::uint8_t> d) {
    if (!owner_) return;
    if (audioSide_.peer != from) {
        if (typeOf(d) != type::AreYouThere) return;
        audioSide_.peer = from;
    }
    // Taken before the stream sees the packet, so that the change to ready can be recognised
    // below.
    const bool wasReady = audioSide_.stream.ready();
    std::vector<Bytes> replies;
    const auto p = audioSide_.stream.receive(d, replies);
    for (auto& r : replies) sendRaw(Audio, from, std::move(r));
    if (audioSide_.stream.phase() == RadioStream::Phase::Closed) {
        audioSide_.peer.reset();
        return;
    }
    if (!wasReady && audioSide_.stream.ready()) {  // audio starts flowing now
        // Starting at the current position spares the controller the audio that played before it
        // was listening.
        audioNext_ = audio_.advance();
        audioCounter_ = 0;
    }
    if (p && p->size() > 24 && recorder_) recorder_->push(get16be(*p, 18), std::span(*p).subspan(24), clock_.now());
}

// 20 ms blocks as the receiver hears them, each in two packets, as long as a
// controller listens.
void LanRadio::sendAudio() {
    if (!rxAudio_ || !audioSide_.peer || !audioSide_.stream.ready()) return;
    const std::uint64_t played = audio_.advance();
    // Held up means more than 10 blocks, or 200 ms, behind. With audioNext_ at 0 and played at
    // 10000, it moves to 9040 and exactly one block goes out.
    if (played > audioNext_ + 10 * kBlock) audioNext_ = played - kBlock;  // we were held up: no burst
    std::vector<std::int16_t> block(kBlock);
    while (audioNext_ + kBlock <= played) {
        // Silence replaces samples that cannot be had, so packet numbers and timing run on without
        // a hole.
        if (!audio_.copy(audioNext_, block)) std::fill(block.begin(), block.end(), std::int16_t{0});
        Bytes pcm(block.size() * 2);
        for (std::size_t i = 0; i < block.size(); ++i) {
            // Low byte first: a sample of -2 is FFFE and leaves as FE FF.
            pcm[2 * i] = static_cast<std::uint8_t>(block[i]);
            pcm[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(block[i]) >> 8);
        }
        // A block is 1920 bytes, sent as 1364 and 556. Each part takes its own audioCounter_
        // value, so the counter rises by two per block.
        for (auto [from, n] : {std::pair<std::size_t, std::size_t>{0, kFirstAudioPart},
                               {kFirstAudioPart, pcm.size() - kFirstAudioPart}}) {
            Bytes p = audioSide_.stream.header(24 + n, type::Data);
            p[16] = 0x80;
            put16be(p, 18, audioCounter_++);
            put16be(p, 22, static_cast<std::uint16_t>(n));
            std::copy_n(pcm.begin() + static_cast<long>(from), n, p.begin() + 24);
            sendTracked(Audio, *audioSide_.peer, audioSide_.stream, std::move(p));
        }
        // A marker beyond the end of this block is left for a later one.
        if (const auto mark = audio_.markerFrom(audioNext_); mark && *mark < audioNext_ + kBlock) marks_.push_back(*mark);
        audioNext_ += kBlock;
    }
}

void LanRadio::poll() {
    if (silent_) return;
    const Millis now = clock_.now();
    // Checked before closeAfter, so if both are due the radio falls silent without a notice.
    // Packets already queued are thrown away as well.
    if (grantedAt_ && options_.silentAfter && now - *grantedAt_ >= *options_.silentAfter) {
        silent_ = true;
        out_.clear();
        log("silent from now on");
        return;
    }
    // closeSession() clears grantedAt_, so this fires once per grant.
    if (grantedAt_ && options_.closeAfter && now - *grantedAt_ >= *options_.closeAfter) closeSession();

    std::vector<Bytes> packets;
    for (auto it = clients_.begin(); it != clients_.end();) {
        Client& c = *it->second;
        if (now - c.stream.lastHeard() > kPeerTimeout) {
            if (owner_ == it->first) endSession("the controller went silent");
            it = clients_.erase(it);
            continue;
        }
        // A late poll() catches up on several answers at once. answerStreams() may end another
        // controller's session but does not touch clients_, so the iterator stays valid.
        while (c.pendingLeft >= 0 && now >= c.nextAnswer) {
            answerStreams(c, it->first, c.pendingLeft > 0 ? kPending : kGranted);
            c.nextAnswer += kPendingEvery;
            --c.pendingLeft;
        }
        packets.clear();
        // Idle packets start only once the controller has logged in.
        c.stream.poll(packets, c.loggedIn);
        for (auto& p : packets) sendRaw(Control, it->first, std::move(p));
        ++it;
    }
    for (auto* side : {&civ_, &audioSide_}) {
        if (!side->peer) continue;
        const Port port = side == &civ_ ? Civ : Audio;
        if (now - side->stream.lastHeard() > kPeerTimeout) {
            // Only the peer is forgotten; the session lives on, and the controller can shake hands
            // on this port again.
            side->peer.reset();
            continue;
        }
        packets.clear();
        side->stream.poll(packets, port == Civ);
        for (auto& p : packets) sendRaw(port, *side->peer, std::move(p));
    }
    // Runs after the timeouts above, so a peer just given up gets no more audio.
    sendAudio();
    if (recorder_) recorder_->poll(now);
}

std::vector<Datagram> LanRadio::take() {
    std::vector<Datagram> out;
    out.swap(out_);
    // closeSession() can still queue a notice after the radio fell silent; it is discarded here,
    // while the log lines stay available.
    if (silent_) out.clear();
    return out;
}

std::vector<std::string> LanRadio::takeLog() {
    std::vector<std::string> out;
    out.swap(log_);
    return out;
}

}  // namespace rigsim::lan
