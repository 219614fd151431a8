// The radios the simulator can be: what differs between them on CI-V.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rigsim {

struct HzRange {
    std::uint64_t lo;
    std::uint64_t hi;
    bool contains(std::uint64_t hz) const { return hz >= lo && hz <= hi; }
};

// What a Yaesu radio's CAT port differs in. The commands each model rejects
// ("?;") are in cat_commands.cpp.
struct CatInfo {
    std::string_view id;     // ID; answer, four digits
    int frequencyDigits;     // FA/FB: 9, or 8 on the older radios
    std::string_view modes;  // MD0x codes the radio knows
    int attenuatorSteps;     // RA0: highest value (1: on/off; 3: 6/12/18 dB)
    bool ritWithBand;       // RT0x (band digit first) rather than RTx
    bool meterPair;          // RM answers carry a second, fixed 000 reading
    int memoryDigits;        // memory channel field of IF;
};

struct ModelInfo {
    std::string_view key;      // command-line name
    std::string_view name;     // shown in the port list
    std::uint8_t address;      // factory CI-V address
    std::vector<HzRange> receive;
    std::vector<HzRange> transmit;  // the radio refuses to key up elsewhere
    std::vector<std::uint8_t> modes;
    std::vector<std::uint8_t> attenuator;  // accepted 11h values, 00 first
    int maxWatts;
    int scopePoints;      // amplitude bytes per sweep
    bool dualReceiver;    // has a sub receiver: 27 12/13, 07 D0/D1
    const CatInfo* cat = nullptr;  // a Yaesu radio: CAT instead of CI-V
};

const ModelInfo* findModel(std::string_view key);
std::span<const ModelInfo> allModels();

inline bool inAny(const std::vector<HzRange>& ranges, std::uint64_t hz) {
    for (const auto& r : ranges)
        if (r.contains(hz)) return true;
    return false;
}

// CI-V mode codes.
namespace mode {
inline constexpr std::uint8_t LSB = 0x00, USB = 0x01, AM = 0x02, CW = 0x03, RTTY = 0x04, FM = 0x05,
                              WFM = 0x06, CWR = 0x07, RTTYR = 0x08, PSK = 0x12, PSKR = 0x13, DV = 0x17;
// The DATA sub-mode exists only in these.
inline bool takesData(std::uint8_t m) { return m == LSB || m == USB || m == AM || m == FM; }
}  // namespace mode

// The radio's name of a CI-V mode (LSB USB AM CW RTTY FM WFM CW-R RTTY-R PSK
// PSK-R DV), or "?" for a code it does not have.
std::string_view modeName(std::uint8_t code);
// The code of a mode by that name.
std::optional<std::uint8_t> modeCode(std::string_view name);

}  // namespace rigsim
