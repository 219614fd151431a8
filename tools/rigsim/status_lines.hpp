// The lines rigsim prints on standard output when the transmitter, the mode
// or the RF power level changes, whatever the cause, so that a test can
// watch what a controller did to the radio:
//   rigsim: tx on | rigsim: tx off
//   rigsim: mode USB-D FIL1
//   rigsim: power 128
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "radio_state.hpp"

namespace rigsim {

class StatusLines {
public:
    // Takes the state as it is now as the starting point: no lines for it.
    void baseline(const RadioState& state) { last_ = snapshot(state); }
    // Appends a line for each change since the last look.
    void observe(const RadioState& state, std::vector<std::string>& out);

private:
    struct Snapshot {
        bool transmitting;
        std::uint8_t mode;
        bool data;
        std::uint8_t filter;
        int power;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot snapshot(const RadioState& state);
    std::optional<Snapshot> last_;
};

}  // namespace rigsim
