// Shorthands for writing CI-V bytes in tests: "FE FE 94 E0 03 FD".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clock.hpp"
#include "engine.hpp"
#include "frame.hpp"

namespace rigsim::test {

Bytes hex(std::string_view text);
std::string hexOf(std::span<const std::uint8_t> bytes);

// Every frame in `bytes`, in order.
std::vector<Frame> framesIn(std::span<const std::uint8_t> bytes);

// An engine on a manual clock, addressed by the controller E0.
struct Rig {
    explicit Rig(EngineOptions options = defaults()) : engine(options, clock) {}
    static EngineOptions defaults();

    // Sends the command body (hex) to `to`; returns the answer bodies.
    std::vector<std::string> ask(std::string_view body, std::uint8_t to = 0x94);
    // Sends the command and returns the single answer body ("FB", "FA" or data).
    std::string answer(std::string_view body);

    ManualClock clock;
    Engine engine;
};

}  // namespace rigsim::test
