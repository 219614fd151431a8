// The radio's set-mode menu as CI-V reaches it (1A 05 item value): items are
// four-digit numbers; each holds a few BCD bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "bcd.hpp"

namespace rigsim {

class SettingsMenu {
public:
    explicit SettingsMenu(std::uint8_t address);

    // 1A 05 with `args` after the sub-command: item (2 bytes) and, to set, the value.
    // Returns the data to answer a read, an empty vector for a set that was
    // accepted, or nothing when the radio refuses.
    std::optional<Bytes> command(std::span<const std::uint8_t> args);

    bool transceive() const;

private:
    struct Item {
        Bytes value;
        std::uint64_t max;  // highest value the item takes
    };
    std::map<std::uint16_t, Item> items_;
};

}  // namespace rigsim
