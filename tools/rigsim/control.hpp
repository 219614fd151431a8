// Operator commands typed on standard input (--control): the front panel.
//   f HZ            tune to HZ
//   dial HZ         turn the dial by HZ (may be negative)
//   m MODE [FIL]    mode by name (LSB USB AM CW RTTY FM WFM CW-R RTTY-R PSK PSK-R DV), filter 1..3
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "line_device.hpp"

namespace rigsim {

// Applies one command line; returns an error message when it is not understood.
std::optional<std::string> applyControl(LineDevice& device, std::string_view line);

// CI-V mode code by name, or nothing.
std::optional<std::uint8_t> modeByName(std::string_view name);

}  // namespace rigsim
