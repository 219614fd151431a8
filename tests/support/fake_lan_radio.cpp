/*
 * Plays the radio's side of a network link on three neighbouring UDP ports: control, CI-V and
 * audio. Each port has a thread that receives packets, remembers the sender as its peer and passes
 * them to handle(), which answers or records them. Tests call the send and received methods from
 * their own thread, so the mutex guards the recorded lists and the sequence numbers. sendTo()
 * takes no lock itself and can be called with it held.
 */
#include "support/fake_lan_radio.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lan/packets.hpp"

namespace kvn::test {

using namespace lan;

FakeLanRadio::FakeLanRadio(Options o) : o_(std::move(o)), pendingLeft_(o_.pendingAnswers) {
    // A given port is tried once. Otherwise the search runs from 52000 upwards in steps of 7 until
    // three ports in a row are free.
    const int first = o_.port ? o_.port : 52000, last = o_.port ? o_.port : 60000;
    for (int base = first; base <= last && base_ == 0; base += 7) {
        int fds[3] = {-1, -1, -1};
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            fds[i] = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(base + i));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ok = ::bind(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        // Gives back the ports already bound before moving on.
        if (!ok) {
            for (int fd : fds)
                if (fd >= 0) ::close(fd);
            continue;
        }
        base_ = base;
        for (int i = 0; i < 3; ++i) {
            s_[i].fd = fds[i];
            s_[i].sid = 0xA0000000u + static_cast<std::uint32_t>(i);
        }
    }
    // The threads start once the search is over, because they use the sockets and ids set above.
    for (int i = 0; i < 3; ++i) s_[i].thread = std::thread([this, i] { serve(i); });
}

FakeLanRadio::~FakeLanRadio() {
    // Each thread sees the flag within the 50 ms of its poll. It is joined before its socket is
    // closed, so no thread is left using a closed descriptor.
    stop_ = true;
    for (auto& s : s_) {
        if (s.thread.joinable()) s.thread.join();
        ::close(s.fd);
    }
}

Bytes FakeLanRadio::header(int i, std::size_t len, std::uint16_t type, std::uint16_t seq) {
    return packet(len, type, seq, s_[i].sid, s_[i].peerSid);
}

void FakeLanRadio::sendTo(int i, Bytes p) {
    // Until a first packet has arrived there is no address to send to, and the packet is dropped.
    if (!s_[i].hasPeer) return;
    ::sendto(s_[i].fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&s_[i].peer), sizeof s_[i].peer);
}

void FakeLanRadio::serve(int i) {
    std::vector<std::uint8_t> buf(4096);
    while (!stop_) {
        pollfd p{s_[i].fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(s_[i].fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 16) continue;
        {
            // The lock ends with this block because handle() takes the same mutex again, and it is
            // not recursive.
            std::lock_guard lock(mu_);
            s_[i].peer = from;
            s_[i].hasPeer = true;
        }
        // The peer is still recorded, so a test can send on the control port although nothing
        // there is answered.
        if (i == 0 && o_.silentControl) continue;
        handle(i, Bytes(buf.begin(), buf.begin() + n));
    }
}

void FakeLanRadio::handle(int i, const Bytes& p) {
    const std::uint16_t type = get16le(p, 4);
    // The sender's id goes into the header of each later packet to it.
    s_[i].peerSid = get32be(p, 8);
    if (p.size() == 16 && type == 3) return sendTo(i, header(i, 16, 4, 0));
    if (p.size() == 16 && type == 6) return sendTo(i, header(i, 16, 6, 1));
    if (p.size() == 21 && type == 7) {
        // A non-zero byte 16 marks the answer to a ping. Answering that as well would bounce
        // packets back and forth without end.
        if (p[16] != 0) return;
        Bytes reply = header(i, 21, 7, get16le(p, 6));
        // The reply repeats the ping's sequence number and its last four bytes, so the sender can
        // match the two.
        reply[16] = 1;
        std::copy(p.begin() + 17, p.end(), reply.begin() + 17);
        return sendTo(i, reply);
    }
    if (p.size() == 16) return;  // idle, disconnect
    std::lock_guard lock(mu_);
    if (i == 0) {
        controlIn_.push_back(p);
        if (p.size() == 128 && p[19] == 0x70) {
            // User and password are compared in encoded form, 16 bytes each, at offsets 64 and 80.
            // A match fills bytes 26 to 31, and a failure writes FF FF FF FE at 48.
            bool good = Bytes(p.begin() + 64, p.begin() + 80) == encodeCredential(o_.user) &&
                        Bytes(p.begin() + 80, p.begin() + 96) == encodeCredential(o_.pass);
            Bytes a = header(0, 96, 0, s_[0].seq++);
            if (good) std::fill(a.begin() + 26, a.begin() + 32, 0x5A);
            else std::fill(a.begin() + 48, a.begin() + 52, 0xFF), a[51] = 0xFE;
            sendTo(0, a);
        } else if (p.size() == 64 && p[19] == 0x30 && p[21] == 0x05) {
            Bytes caps = header(0, 168, 0, s_[0].seq++);
            std::copy(o_.name.begin(), o_.name.end(), caps.begin() + 82);
            Bytes ok = header(0, 64, 0, s_[0].seq++);
            ok[21] = 0x05;
            // Lets a test have the two answers arrive either way round.
            if (o_.capabilitiesFirst) sendTo(0, caps), sendTo(0, ok);
            else sendTo(0, ok), sendTo(0, caps);
        } else if (p.size() == 64 && p[19] == 0x30 && p[21] == 0x01) {
            ++logouts_;
        } else if (p.size() == 144 && p[19] == 0x80) {
            Bytes a = header(0, 144, 0, s_[0].seq++);
            // Each request uses up one pending answer. With pendingAnswers at 2, the first two
            // requests get a packet with 00 and then the grant, and the third gets the grant
            // alone.
            a[96] = pendingLeft_ > 0 ? 0x00 : o_.grant;
            if (pendingLeft_-- > 0) {
                sendTo(0, a);
                a[96] = o_.grant;  // the grant follows the pending answer, numbered anew
                put16le(a, 6, s_[0].seq++);
            }
            std::fill(a.begin() + 26, a.begin() + 32, 0x6B);
            sendTo(0, a);
        }
    } else if (i == 1) {
        // 21 bytes of header and at least one byte of CI-V.
        if (p.size() >= 22 && p[16] == 0xC1) {
            Bytes frame(p.begin() + 21, p.end());
            civIn_.push_back(frame);
            // Answers a request for the radio's address, sent either to that address or to 00.
            // Other frames are only recorded.
            if (frame.size() == 7 && frame[4] == 0x19 && (frame[2] == o_.civAddr || frame[2] == 0x00)) {
                Bytes answer = {0xFE, 0xFE, 0xE0, o_.civAddr, 0x19, 0x00, o_.civAddr, 0xFD};
                Bytes out = header(1, 21 + answer.size(), 0, s_[1].seq++);
                out[16] = 0xC1;
                out[17] = static_cast<std::uint8_t>(answer.size());
                std::copy(answer.begin(), answer.end(), out.begin() + 21);
                sendTo(1, out);
            }
        }
    } else {
        audioIn_.push_back(p);
    }
}

void FakeLanRadio::sendCiv(const Bytes& frame, bool repeatSeq) {
    std::lock_guard lock(mu_);
    // A repeat uses the last number again and leaves the counter alone: if 5 is next, it goes out
    // as 4. It needs an earlier packet on this stream to repeat.
    Bytes out = header(1, 21 + frame.size(), 0, repeatSeq ? static_cast<std::uint16_t>(s_[1].seq - 1) : s_[1].seq++);
    out[16] = 0xC1;
    // The length has one byte here, so a frame can be 255 bytes at most.
    out[17] = static_cast<std::uint8_t>(frame.size());
    put16be(out, 19, civSeq_++);
    std::copy(frame.begin(), frame.end(), out.begin() + 21);
    sendTo(1, out);
}

void FakeLanRadio::sendAudio(const Bytes& samples) {
    std::lock_guard lock(mu_);
    Bytes out = header(2, 24 + samples.size(), 0, s_[2].seq++);
    std::copy(samples.begin(), samples.end(), out.begin() + 24);
    sendTo(2, out);
}

void FakeLanRadio::sendRadioClosed() {
    std::lock_guard lock(mu_);
    Bytes out = header(0, 80, 0, s_[0].seq++);
    out[64] = 0x01;
    sendTo(0, out);
}

// Sends the bytes as they are, so the caller supplies the header and the sequence number.
void FakeLanRadio::sendToControl(const Bytes& p) {
    std::lock_guard lock(mu_);
    sendTo(0, p);
}

// Returns a copy made under the lock, since the stream's thread may be adding to the list.
std::vector<Bytes> FakeLanRadio::civReceived() {
    std::lock_guard lock(mu_);
    return civIn_;
}
std::vector<Bytes> FakeLanRadio::audioReceived() {
    std::lock_guard lock(mu_);
    return audioIn_;
}
std::vector<Bytes> FakeLanRadio::controlReceived() {
    std::lock_guard lock(mu_);
    return controlIn_;
}

}  // namespace kvn::test
