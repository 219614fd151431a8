// The command line of the rigsim executable.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine.hpp"
#include "lan_radio.hpp"

namespace rigsim {

struct Options {
    std::string link = "/tmp/kvn-rigsim";
    EngineOptions engine;
    std::optional<Millis> vanishAfter;    // the device disappears
    std::optional<Millis> reappearAfter;  // ... and comes back this long after
    std::optional<Millis> stallAfter;     // stop reading the line
    bool control = false;                 // operator commands on standard input
    bool verbose = false;                 // log frames on standard error
    bool help = false;
    std::optional<LanOptions> lan;        // also a network radio on loopback UDP

    bool yaesu() const { return engine.radio.model->cat != nullptr; }

    // "IC-7300 (rigsim)": the name that goes into KVN_EXTRA_PORTS.
    std::string friendlyName() const;
};

// `args` excludes the program name. An error names the offending option.
std::expected<Options, std::string> parseOptions(std::span<const std::string_view> args);

std::string usage();

}  // namespace rigsim
