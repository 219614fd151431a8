// One connection to an Icom radio over the network: login, authorisation,
// the CI-V and audio streams, and the loop that carries them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "common/error.hpp"
#include "common/sync.hpp"
#include "lan/lan_stream.hpp"
#include "radio/serial_port.hpp"

namespace kvn::lan {

struct LanConfig {
    std::string host;
    int port = 0;  // control port; 0 means 50001
    std::string user;
    std::string pass;
};
LanConfig decodeLanConfig(const nlohmann::json& j);

inline constexpr std::size_t kAudioBlock = 1920;  // 20 ms of 16-bit mono at 48 kHz

class LanSession {
public:
    using AudioQueue = BoundedQueue<Bytes>;

    // `onRadioClosed` runs (from a task of its own) when the radio ends the
    // connection.
    static Result<std::shared_ptr<LanSession>> connect(const LanConfig& cfg, std::function<void()> onRadioClosed);
    ~LanSession();

    std::string radioName;
    BoundedQueue<Bytes> civ{256};  // frames from the radio
    BoundedQueue<Bytes> txAudio{50};
    Signal done;

    Result<void> sendCIV(std::span<const std::uint8_t> frame);
    void close();

    std::shared_ptr<AudioQueue> addListener();
    void removeListener(const std::shared_ptr<AudioQueue>& q);
    void sendAudioFrame(const Bytes& block);

private:
    LanSession() = default;
    Result<void> authorise(const LanConfig& cfg);
    Result<void> openStreams(const LanConfig& cfg, std::uint16_t port);
    Bytes authPkt(std::uint8_t kind);
    void loop();

    std::unique_ptr<LanStream> ctl_, ser_, aud_;
    std::function<void()> onRadioClosed_;
    Bytes authID_ = Bytes(6, 0);
    Bytes a8ID_ = Bytes(16, 0);
    std::uint16_t inner_ = 0;
    std::uint16_t serSeq_ = 0;
    std::uint16_t audSeq_ = 1;
    std::mutex sendMu_;  // serSeq_
    std::atomic<bool> closed_{false};
    std::mutex audioMu_;
    std::set<std::shared_ptr<AudioQueue>> audioSubs_;
    std::thread loop_;
};

// The network session as the CI-V session's port.
class LanPort final : public SerialPort {
public:
    LanPort(std::shared_ptr<LanSession> s, std::function<void()> onClose) : s_(std::move(s)), onClose_(std::move(onClose)) {}
    ~LanPort() override { close(); }
    PortResult<std::size_t> read(std::span<std::uint8_t> buf) override;
    PortResult<std::size_t> write(std::span<const std::uint8_t> data) override;
    void close() override;

private:
    std::shared_ptr<LanSession> s_;
    std::function<void()> onClose_;
    std::once_flag once_;
    Bytes buf_;
};

// Frames as sent over the network: runs of more than 2 leading FE bytes are
// cut to 2, or to 6 when there were more than 10 (a power-on preamble).
std::vector<Bytes> lanFrames(std::span<const std::uint8_t> data);

}  // namespace kvn::lan
