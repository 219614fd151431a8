// Lets the page keep speaking CI-V to any radio Hamlib drives: frames
// written by the session become rigctld commands; answers come back as the
// CI-V replies an Icom radio at address E8 would send.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cat/civ_adapter.hpp"
#include "cat/rigctld.hpp"
#include "radio/civ.hpp"
#include "radio/serial_port.hpp"

namespace kvn {

inline constexpr std::uint8_t kHamlibAddr = 0xE8;

// The daemon as the adapter sees it: one command exchange, and its end.
class RigLink {
public:
    virtual ~RigLink() = default;
    virtual RigReply exchange(const std::string& cmd, std::chrono::milliseconds limit) = 0;
    virtual bool isDead() = 0;
    virtual std::string lastLog() = 0;
    virtual void stop() = 0;
};

// Hamlib mode name → CI-V mode and DATA flag.
std::pair<std::uint8_t, bool> hamlibModeToIcom(const std::string& name);
// CI-V mode (+ DATA) → Hamlib mode name, preferring what the radio lists.
std::string icomToHamlibMode(std::uint8_t mode, bool data, const std::set<std::string>& modes);
// A STRENGTH or SWR reading on the CI-V meter scale 0-255.
int strengthToMeter(double dbOverS9);
int swrToMeter(double swr);

class HamlibPort final : public SerialPort {
public:
    // `report` shows a message to the user (the status operation).
    HamlibPort(std::unique_ptr<RigLink> rig, std::function<void(const std::string&)> report);
    ~HamlibPort() override;

    PortResult<std::size_t> read(std::span<std::uint8_t> buf) override;
    PortResult<std::size_t> write(std::span<const std::uint8_t> data) override;
    void close() override;

    const RigCaps& caps() const { return caps_; }

private:
    using Payload = Bytes;
    void handle(std::uint8_t cmd, const Bytes& data);
    void reply(const Payload& body) { io_.reply(body); }
    void ok() { reply({0xFB}); }
    std::optional<std::vector<std::string>> q(const std::string& cmd);
    bool set(const std::string& cmd);
    void cachedReply(const std::string& key, std::chrono::milliseconds ttl,
                     const std::function<std::optional<Payload>()>& produce);
    bool canGetLevel(const std::string& name) const;
    bool canGetFunc(const std::string& name) const;

    void level(std::uint8_t sub, const Bytes& value);
    void meter(std::uint8_t sub);
    void function(std::uint8_t sub, const Bytes& value);

    std::unique_ptr<RigLink> rig_;
    std::function<void(const std::string&)> report_;
    RigCaps caps_;
    CivAdapterIo io_{kHamlibAddr};
    std::mutex mu_;
    Signal closed_;
    std::once_flag once_;
    struct Cached {
        std::chrono::steady_clock::time_point at;
        Payload body;
    };
    std::map<std::string, Cached> cache_;
    std::map<std::string, int> fails_;
    std::map<std::string, bool> told_;
};

// rigctld as a RigLink.
std::unique_ptr<RigLink> rigLink(std::unique_ptr<Rigctld> rig);

}  // namespace kvn
