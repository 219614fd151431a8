// The controller's side of the simulator's network server, as a test drives
// it: one UDP socket per stream on loopback, the handshake, numbered packets
// it can send again when asked, and the login steps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lan_wire.hpp"

namespace rigsim::test {

using std::chrono::milliseconds;

class LanTestStream {
public:
    explicit LanTestStream(std::uint16_t port);
    ~LanTestStream();
    LanTestStream(const LanTestStream&) = delete;
    LanTestStream& operator=(const LanTestStream&) = delete;

    // Are-you-there / I-am-here, are-you-ready / ready.
    bool handshake();
    void sendRaw(const Bytes& p);
    // Numbers (unless `seq` is given), keeps and sends a packet.
    Bytes sendTracked(Bytes p, std::optional<std::uint16_t> seq = std::nullopt, bool reallySend = true);
    // The next datagram that is not a ping or a retransmit request (those are
    // answered and counted), within `timeout`.
    std::optional<Bytes> next(milliseconds timeout);
    // The next packet for which `want` holds; others are dropped.
    std::optional<Bytes> waitFor(const std::function<bool(const Bytes&)>& want, milliseconds timeout);
    // Every datagram within `window`, pings and requests included, unanswered.
    std::vector<Bytes> collectRaw(milliseconds window);

    Bytes header(std::size_t length, std::uint16_t type, std::uint16_t seq = 0) const {
        return lan::packet(length, type, seq, localId_, remoteId_);
    }
    std::uint32_t remoteId() const { return remoteId_; }
    std::uint16_t nextSeq() const { return seq_; }
    const std::vector<Bytes>& requests() const { return requests_; }  // retransmit requests from the radio
    int pings() const { return pings_; }

private:
    std::optional<Bytes> receive(milliseconds timeout);
    int fd_ = -1;
    std::uint32_t localId_ = 0, remoteId_ = 0;
    std::uint16_t seq_ = 1;
    std::map<std::uint16_t, Bytes> sent_;
    std::vector<Bytes> requests_;
    int pings_ = 0;
};

// Packets of the control stream.
Bytes loginPacket(const LanTestStream& s, const std::string& user, const std::string& pass);
Bytes tokenPacket(const LanTestStream& s, std::uint8_t kind, const Bytes& auth);
Bytes streamRequest(const LanTestStream& s, const std::string& user, const Bytes& auth);
Bytes civPacket(const LanTestStream& s, const Bytes& frame, std::uint16_t counter);

bool isLoginAnswer(const Bytes& p);
bool isStreamAnswer(const Bytes& p);
bool isCiv(const Bytes& p);
Bytes civFrameOf(const Bytes& p);

// A whole session: login, authorisation, streams, CI-V open.
struct LanSession {
    explicit LanSession(std::uint16_t port) : control(port), civ(port + 1), audio(port + 2) {}
    // Returns "" on success or what went wrong.
    std::string connect(const std::string& user, const std::string& pass);
    // A ping on each stream: a radio forgets a controller it does not hear.
    void keepAlive();
    // Sends a CI-V frame and returns the body of the radio's answer ("" if none).
    std::string ask(const std::string& body, milliseconds timeout = milliseconds(1000));

    LanTestStream control, civ, audio;
    Bytes auth;
    std::string radioName;
    std::uint8_t address = 0x94;  // the radio's CI-V address
    std::uint16_t civCounter = 0;
};

}  // namespace rigsim::test
