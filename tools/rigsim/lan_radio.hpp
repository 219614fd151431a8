// The radio's network server: three UDP ports (control, CI-V, audio) on
// consecutive numbers. Login with the encoded credentials, the token
// exchange, the grant of the CI-V and audio streams, CI-V frames into the
// same engine the serial port feeds, receive audio out and transmit audio in.
// Pure logic: datagrams in, datagrams out, time from a Clock.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "audio.hpp"
#include "receive_audio.hpp"
#include "clock.hpp"
#include "engine.hpp"
#include "lan_stream.hpp"

namespace rigsim {

struct LanOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;      // control port; CI-V on port+1, audio on port+2
    std::string user, pass;      // as set in the radio's network menu
    int pendingAnswers = 0;      // stream requests answered "pending" this many times first
    bool refuseStreams = false;  // stream requests refused
    bool busy = false;           // another program holds the radio: authorisation refused
    double drop = 0;             // share of numbered packets lost each way once streams are open
    bool duplicateCiv = false;   // every CI-V packet sent twice with the same number
    std::optional<Millis> closeAfter;   // radio-closed notice this long after the streams opened
    std::optional<Millis> silentAfter;  // no more packets at all this long after the streams opened
    std::vector<std::string> audioFiles;
    std::string recordTx;        // WAV file for the audio the controller transmits
    std::optional<Millis> audioMarks;  // a marker in the receive audio this often
};

namespace lan {

enum Port { Control = 0, Civ = 1, Audio = 2 };

struct Endpoint {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    auto operator<=>(const Endpoint&) const = default;
};

struct Datagram {
    Port from;  // the radio's port it leaves from
    Endpoint to;
    Bytes bytes;
};

class LanRadio {
public:
    static constexpr Millis kPeerTimeout{5000};  // a controller not heard from this long is gone
    static constexpr Millis kPendingEvery{250};  // between "pending" stream answers
    static constexpr std::size_t kFirstAudioPart = 1364;  // a 20 ms block leaves in two packets
    static constexpr int kBlock = 960;                    // samples per 20 ms

    // `audio` feeds the receive stream, `recorder` (may be null) takes transmit audio.
    LanRadio(const LanOptions& options, Engine& engine, ReceiveAudio& audio, TxRecorder* recorder, const Clock& clock,
             std::uint32_t seed);

    void receive(Port port, Endpoint from, std::span<const std::uint8_t> d);
    // Timers: keepalives, pending answers, audio, faults.
    void poll();
    // What the radio sends on its own over CI-V (reports, scope data).
    void unsolicited(std::span<const std::uint8_t> civBytes);
    // The radio closes the session: the notice goes to the controller.
    void closeSession();

    std::vector<Datagram> take();
    std::vector<std::string> takeLog();
    // The receive-audio markers (--audio-marks) put into packets since the
    // last call, by sample index: they leave with the datagrams take() returns.
    std::vector<std::uint64_t> takeMarks() { return std::exchange(marks_, {}); }
    bool sessionOpen() const { return owner_.has_value(); }

private:
    struct Client {
        explicit Client(std::uint32_t id, const Clock& clock) : stream(id, clock) {}
        RadioStream stream;
        bool loggedIn = false;
        bool confirmed = false;       // token confirmed (kind 2)
        std::array<std::uint8_t, 6> auth{};
        std::string user;
        std::uint16_t inner = 0;      // the controller's request counter, echoed
        int pendingLeft = -1;         // stream answers still to be "pending"; -1 none under way
        Millis nextAnswer{0};
        Bytes request;                // the stream request being answered
    };
    struct Side {  // the CI-V or audio port: one controller at a time
        explicit Side(std::uint32_t id, const Clock& clock) : stream(id, clock) {}
        std::optional<Endpoint> peer;
        RadioStream stream;
    };

    void control(Endpoint from, std::span<const std::uint8_t> d);
    void login(Client& c, Endpoint from, std::span<const std::uint8_t> d);
    void token(Client& c, Endpoint from, std::span<const std::uint8_t> d);
    void streamRequest(Client& c, Endpoint from, std::span<const std::uint8_t> d);
    void answerStreams(Client& c, Endpoint from, std::uint8_t status);
    void civ(Endpoint from, std::span<const std::uint8_t> d);
    void audio(Endpoint from, std::span<const std::uint8_t> d);
    void sendCiv(std::span<const std::uint8_t> frame);
    void sendAudio();
    void endSession(const std::string& why);
    Bytes controlReply(Client& c, std::size_t length, std::uint8_t kind);

    // Numbered packets can be lost on the way once the streams are open.
    void sendTracked(Port port, Endpoint to, RadioStream& stream, Bytes p, bool mayLose = true);
    void sendRaw(Port port, Endpoint to, Bytes p) { out_.push_back({port, to, std::move(p)}); }
    bool lose();
    void log(std::string line) { log_.push_back(std::move(line)); }

    LanOptions options_;
    Engine& engine_;
    ReceiveAudio& audio_;
    TxRecorder* recorder_;
    const Clock& clock_;
    std::mt19937 rng_;
    std::uint32_t ids_[3];
    std::map<Endpoint, std::unique_ptr<Client>> clients_;
    std::optional<Endpoint> owner_;  // the controller the streams belong to
    Side civ_, audioSide_;
    bool civOpen_ = false;
    bool rxAudio_ = false;
    std::uint16_t civCounter_ = 0;
    std::uint16_t audioCounter_ = 0;
    std::uint64_t audioNext_ = 0;  // the next sample of the receive audio to send
    std::vector<std::uint64_t> marks_;
    std::optional<Millis> grantedAt_;
    bool silent_ = false;
    std::vector<Datagram> out_;
    std::vector<std::string> log_;
};

}  // namespace lan
}  // namespace rigsim
