// A network radio on loopback, scripted for tests: the handshake, login,
// authorisation and stream grant, a CI-V responder and an audio sink.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "radio/civ.hpp"

namespace kvn::test {

class FakeLanRadio {
public:
    struct Options {
        std::string user = "op", pass = "secret";
        std::string name = "IC-705";
        int pendingAnswers = 0;          // stream answers "pending" before the grant
        std::uint8_t grant = 0x01;       // 01 granted, anything else refused
        bool capabilitiesFirst = true;   // order of capabilities and token-accepted
        bool silentControl = false;      // never answer on the control port
        std::uint8_t civAddr = 0xA4;     // answers 19 00 from this address
        int port = 0;                    // control port; 0: any free one
    };

    explicit FakeLanRadio(Options o);
    ~FakeLanRadio();

    int port() const { return base_; }
    // Sends a CI-V data packet to the program (optionally with a repeated
    // sequence number).
    void sendCiv(const Bytes& frame, bool repeatSeq = false);
    void sendAudio(const Bytes& samples);
    void sendRadioClosed();
    void sendToControl(const Bytes& p);

    std::vector<Bytes> civReceived();    // frames the program sent
    std::vector<Bytes> audioReceived();  // audio packets the program sent
    std::vector<Bytes> controlReceived();
    int logouts() const { return logouts_; }

private:
    struct Stream {
        int fd = -1;
        sockaddr_in peer{};
        bool hasPeer = false;
        std::uint32_t sid = 0;
        std::uint32_t peerSid = 0;
        std::uint16_t seq = 1;
        std::thread thread;
    };
    void serve(int index);
    void handle(int index, const Bytes& p);
    void sendTo(int index, Bytes p);
    Bytes header(int index, std::size_t len, std::uint16_t type, std::uint16_t seq);

    Options o_;
    int base_ = 0;
    Stream s_[3];
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<Bytes> civIn_, audioIn_, controlIn_;
    std::atomic<int> logouts_{0};
    int pendingLeft_ = 0;
    std::uint16_t civSeq_ = 0;
};

}  // namespace kvn::test
