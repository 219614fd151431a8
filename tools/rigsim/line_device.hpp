// What sits behind the pseudo-terminal: an Icom CI-V port or a Yaesu CAT port.
#pragma once

#include <cstdint>
#include <span>

#include "bcd.hpp"

namespace rigsim {

class Radio;

class LineDevice {
public:
    virtual ~LineDevice() = default;
    // The speed the controller opened the line at (0 = unknown).
    virtual void setLineSpeed(std::uint32_t baud) = 0;
    // Bytes from the controller; returns what the radio sends back at once.
    virtual Bytes receive(std::span<const std::uint8_t> bytes) = 0;
    // What the radio sends on its own by now.
    virtual Bytes poll() = 0;
    // The radio itself, for the operator at the front panel.
    virtual Radio& radio() = 0;
};

}  // namespace rigsim
