/*
 * Plays the controller against the simulator's network server over UDP. LanSession::connect() logs
 * in on the control stream, requests the streams and then shakes hands on CI-V and audio, after
 * which ask() can trade CI-V frames. LanTestStream keeps what sendTracked() numbers, and next()
 * answers pings and retransmit requests while it waits, so the radio gets those answers only while
 * a test reads through next() or waitFor(). A stream's handshake() comes before its other packets,
 * because it learns the remote id that header() writes into them.
 */
#include "lan_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "civ_helpers.hpp"

namespace rigsim::test {

using namespace lan;
using Clock = std::chrono::steady_clock;

LanTestStream::LanTestStream(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting a UDP socket sends nothing. It fixes the peer for send and recv and gives the
    // socket the local address and port from which localId_ is made below.
    connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int size = 1 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
    localId_ = streamId(ntohl(local.sin_addr.s_addr), ntohs(local.sin_port));
}

LanTestStream::~LanTestStream() {
    if (fd_ >= 0) close(fd_);
}

void LanTestStream::sendRaw(const Bytes& p) { (void)send(fd_, p.data(), p.size(), 0); }

// A given `seq` leaves the counter alone. With `reallySend` false the packet is numbered and kept
// but stays here, so to the radio it looks lost, and a retransmit request brings it out later.
Bytes LanTestStream::sendTracked(Bytes p, std::optional<std::uint16_t> seq, bool reallySend) {
    const std::uint16_t n = seq.value_or(seq_);
    if (!seq) ++seq_;
    put16le(p, 6, n);
    sent_[n] = p;
    if (reallySend) sendRaw(p);
    return p;
}

std::optional<Bytes> LanTestStream::receive(milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    std::uint8_t buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    return Bytes(buf, buf + n);
}

std::optional<Bytes> LanTestStream::next(milliseconds timeout) {
    // The deadline is fixed on entry, so a run of pings or retransmit requests cannot stretch the
    // wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto d = receive(left);
        if (!d) return std::nullopt;
        if (d->size() == 21 && typeOf(*d) == type::Ping) {
            // Byte 16 is 0 in a ping request and 1 in a reply. A request gets its number and bytes
            // 17 to 20 back unchanged; a reply is swallowed without being counted.
            if ((*d)[16] == 0) {
                ++pings_;
                Bytes reply = header(21, type::Ping, seqOf(*d));
                reply[16] = 1;
                std::copy(d->begin() + 17, d->end(), reply.begin() + 17);
                sendRaw(reply);
            }
            continue;
        }
        if (typeOf(*d) == type::Retransmit) {
            requests_.push_back(*d);
            // The end is tested after sending, so a range may cross the wrap: FFFE to 0001 sends
            // FFFE, FFFF, 0000 and 0001. A number that was not kept is answered by an empty
            // 16-byte packet with that number.
            const auto resend = [&](std::uint16_t first, std::uint16_t last) {
                for (std::uint16_t s = first;; ++s) {
                    if (auto it = sent_.find(s); it != sent_.end()) sendRaw(it->second);
                    else sendRaw(header(16, type::Data, s));
                    if (s == last) break;
                }
            };
            // A 16-byte request has its one number in the header. A longer one has pairs of first
            // and last number from byte 16 on, four bytes a pair, so 24 bytes hold two ranges.
            if (d->size() == 16) resend(seqOf(*d), seqOf(*d));
            for (std::size_t at = 16; at + 4 <= d->size(); at += 4) resend(get16le(*d, at), get16le(*d, at + 2));
            continue;
        }
        return d;
    }
}

std::optional<Bytes> LanTestStream::waitFor(const std::function<bool(const Bytes&)>& want, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto d = next(left);
        if (!d) return std::nullopt;
        if (want(*d)) return d;
    }
}

std::vector<Bytes> LanTestStream::collectRaw(milliseconds window) {
    std::vector<Bytes> out;
    const auto deadline = Clock::now() + window;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return out;
        if (auto d = receive(left)) out.push_back(std::move(*d));
    }
}

bool LanTestStream::handshake() {
    // Two are sent so that the loss of one does not end the handshake. A second I-am-here is
    // dropped by the wait for Ready.
    for (int i = 0; i < 2; ++i) sendRaw(header(16, type::AreYouThere));
    const auto here = waitFor([](const Bytes& p) { return p.size() == 16 && typeOf(p) == type::IAmHere; }, milliseconds(2000));
    if (!here) return false;
    // Must be stored before the next line, whose header already carries it.
    remoteId_ = get32be(*here, 8);
    sendRaw(header(16, type::Ready, 1));
    return waitFor([](const Bytes& p) { return p.size() == 16 && typeOf(p) == type::Ready; }, milliseconds(2000)).has_value();
}

// Bytes 26 and 27 are a number of the controller's own choice, which the login answer returns in
// the same place. The encoded name and password have 16 bytes each, at 64 and 80.
Bytes loginPacket(const LanTestStream& s, const std::string& user, const std::string& pass) {
    Bytes p = s.header(128, type::Data);
    p[19] = 0x70;
    p[20] = 0x01;
    p[26] = 0x12;
    p[27] = 0x34;
    const Bytes u = encodeCredential(user), w = encodeCredential(pass);
    std::copy(u.begin(), u.end(), p.begin() + 64);
    std::copy(w.begin(), w.end(), p.begin() + 80);
    const std::string app = "icom-pc";
    std::copy(app.begin(), app.end(), p.begin() + 96);
    return p;
}

Bytes tokenPacket(const LanTestStream& s, std::uint8_t kind, const Bytes& auth) {
    Bytes p = s.header(64, type::Data);
    p[19] = 0x30;
    p[20] = 0x01;
    p[21] = kind;
    std::copy(auth.begin(), auth.end(), p.begin() + 26);
    return p;
}

Bytes streamRequest(const LanTestStream& s, const std::string& user, const Bytes& auth) {
    Bytes p = s.header(144, type::Data);
    p[19] = 0x80;
    p[20] = 0x01;
    p[21] = 0x03;
    std::copy(auth.begin(), auth.end(), p.begin() + 26);
    const Bytes u = encodeCredential(user);
    std::copy(u.begin(), u.end(), p.begin() + 96);
    p[112] = p[113] = 0x01;
    p[114] = p[115] = 0x04;
    put32be(p, 116, 48000);
    put32be(p, 120, 48000);
    return p;
}

// The frame length goes into one byte, so a frame may have at most 255 bytes. `counter` numbers
// the CI-V packets big-endian at byte 19, apart from the little-endian packet number that
// sendTracked() puts at byte 6.
Bytes civPacket(const LanTestStream& s, const Bytes& frame, std::uint16_t counter) {
    Bytes p = s.header(21 + frame.size(), type::Data);
    p[16] = 0xC1;
    p[17] = static_cast<std::uint8_t>(frame.size());
    put16be(p, 19, counter);
    std::copy(frame.begin(), frame.end(), p.begin() + 21);
    return p;
}

bool isLoginAnswer(const Bytes& p) { return p.size() == 96 && typeOf(p) == type::Data; }
bool isStreamAnswer(const Bytes& p) { return p.size() == 144 && typeOf(p) == type::Data; }
// The size is tested first so that byte 16 exists; a packet with nothing after its 21 header bytes
// does not count.
bool isCiv(const Bytes& p) { return p.size() > 21 && p[16] == 0xC1; }
Bytes civFrameOf(const Bytes& p) { return Bytes(p.begin() + 21, p.end()); }

std::string LanSession::connect(const std::string& user, const std::string& pass) {
    if (!control.handshake()) return "no handshake on the control port";
    control.sendTracked(loginPacket(control, user, pass));
    const auto answer = control.waitFor(isLoginAnswer, milliseconds(2000));
    if (!answer) return "no login answer";
    if (get32be(*answer, 48) == 0xFFFFFFFE) return "wrong credentials";
    // Six bytes: the two the login packet chose, then the radio's four-byte token. Later control
    // packets repeat them at the same offset.
    auth.assign(answer->begin() + 26, answer->begin() + 32);
    control.sendTracked(tokenPacket(control, 2, auth));
    control.sendTracked(tokenPacket(control, 5, auth));
    bool caps = false, accepted = false;
    // The capabilities (168 bytes) and the acceptance (64 bytes) may come in either order, so the
    // loop runs until both are in. The two seconds apply to each packet, not to the whole loop.
    while (!(caps && accepted)) {
        const auto p = control.next(milliseconds(2000));
        if (!p) return "authorisation incomplete";
        if (p->size() == 168) caps = true, radioName = reinterpret_cast<const char*>(p->data() + 82);
        if (p->size() == 64 && (*p)[21] == 0x05) accepted = true;
        if (p->size() == 80 && get32be(*p, 48) == 0xFFFFFFFF) return "authorisation refused";
    }
    control.sendTracked(streamRequest(control, user, auth));
    for (;;) {
        const auto p = control.waitFor(isStreamAnswer, milliseconds(3000));
        if (!p) return "no stream answer";
        // 00 means the radio has not decided yet and another answer follows; 01 grants the streams
        // and other values refuse them.
        if ((*p)[96] == 0x00) continue;
        if ((*p)[96] != 0x01) return "streams refused";
        break;
    }
    if (!civ.handshake()) return "no handshake on the CI-V port";
    Bytes open = civ.header(22, type::Data);
    open[16] = 0xC0;
    open[17] = 0x01;
    open[21] = 0x05;
    civ.sendTracked(open);
    if (!audio.handshake()) return "no handshake on the audio port";
    return "";
}

void LanSession::keepAlive() {
    for (auto* s : {&control, &civ, &audio}) s->sendRaw(s->header(21, type::Ping, 1));
}

// Returns the first frame of the first CI-V packet that arrives, so an answer left unread by an
// earlier exchange would be taken for this one.
std::string LanSession::ask(const std::string& body, milliseconds timeout) {
    civ.sendTracked(civPacket(civ, buildFrame(address, kController, hex(body)), civCounter++));
    const auto p = civ.waitFor(isCiv, timeout);
    if (!p) return "";
    const auto frames = framesIn(civFrameOf(*p));
    return frames.empty() ? "<no frame>" : hexOf(frames[0].body);
}

}  // namespace rigsim::test
