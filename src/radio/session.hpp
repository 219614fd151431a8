// One open radio link: the transport, the queue of frames to write, and the
// read and write loops that carry CI-V between the radio and the pages.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/sync.hpp"
#include "radio/civ.hpp"
#include "radio/serial_port.hpp"

namespace kvn {

class RadioLink;

class Session {
public:
    static constexpr std::size_t kQueueCapacity = 256;

    Session(std::unique_ptr<SerialPort> port, std::string name, int baud);
    ~Session();

    SerialPort& port() { return *port_; }
    const std::string name;
    const int baud;
    std::uint8_t addr = 0;  // set once the probe has found the radio

    BoundedQueue<Bytes> txq{kQueueCapacity};
    Signal done;

    // Starts the read and write loops; they end when `done` closes.
    void start(RadioLink& link);
    // Runs the close body once: transmitter off, loops stopped, port closed.
    // Returns false when another caller already did.
    bool closeOnce();

    std::chrono::steady_clock::time_point lastRx() const;

private:
    void readLoop(RadioLink& link);
    void writeLoop(RadioLink& link);

    std::unique_ptr<SerialPort> port_;
    std::once_flag closeOnce_;
    mutable std::mutex mu_;
    std::chrono::steady_clock::time_point lastRx_{};
    std::thread reader_, writer_;
};

// Sends 19 00 to every address and returns the source address of the first
// radio that answers, or -1 after two unanswered tries.
int findRadio(Session& s, const std::vector<std::uint8_t>& addrs);

}  // namespace kvn
