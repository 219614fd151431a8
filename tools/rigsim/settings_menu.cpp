#include "settings_menu.hpp"

namespace rigsim {
namespace {
// The CI-V items of the radio's "Connectors" menu, where controllers look.
constexpr std::uint16_t kBaudRate = 71;      // CI-V baud rate: 0 = 300 .. 6 = 19200, 7 = auto
constexpr std::uint16_t kAddress = 72;       // CI-V address
constexpr std::uint16_t kTransceive = 73;    // CI-V transceive: 0 off, 1 on
constexpr std::uint16_t kUsbPort = 74;       // 0 = link to [REMOTE], 1 = unlink
constexpr std::uint16_t kUsbBaud = 75;       // 0 = 4800 .. 4 = 115200
constexpr std::uint16_t kUsbEcho = 76;       // USB echo back: 0 off, 1 on
}  // namespace

SettingsMenu::SettingsMenu(std::uint8_t address) {
    items_[kBaudRate] = {{0x07}, 7};
    items_[kAddress] = {{address}, 0xDF};
    items_[kTransceive] = {{0x01}, 1};
    items_[kUsbPort] = {{0x01}, 1};
    items_[kUsbBaud] = {{0x04}, 4};
    items_[kUsbEcho] = {{0x00}, 1};
}

std::optional<Bytes> SettingsMenu::command(std::span<const std::uint8_t> args) {
    if (args.size() < 2) return std::nullopt;
    const auto number = parseBcdBig(args.first(2));
    if (!number) return std::nullopt;
    const auto it = items_.find(static_cast<std::uint16_t>(*number));
    if (it == items_.end()) return std::nullopt;
    auto& item = it->second;
    const auto value = args.subspan(2);
    if (value.empty()) return item.value;
    if (value.size() != item.value.size()) return std::nullopt;
    // The address item is binary; the others are BCD.
    const auto parsed = *number == kAddress ? std::optional<std::uint64_t>(value[0]) : parseBcdBig(value);
    if (!parsed || *parsed > item.max) return std::nullopt;
    item.value.assign(value.begin(), value.end());
    return Bytes{};
}

bool SettingsMenu::transceive() const { return items_.at(kTransceive).value[0] != 0; }

}  // namespace rigsim
