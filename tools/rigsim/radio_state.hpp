// Everything the radio remembers that CI-V can read or set.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace rigsim {

struct Vfo {
    std::uint64_t hz = 14074000;
    std::uint8_t mode = 0x01;  // USB
    std::uint8_t filter = 1;   // FIL1..FIL3
    bool data = false;
};

// Filter widths in Hz by mode family and filter number, as the radio's
// factory settings have them; 1A 03 changes the width of the filter in use.
enum class Family { Ssb, Cw, Rtty, Am, Fm };
Family familyOf(std::uint8_t mode);

// 1A 03 carries a width as an index: 50 Hz steps up to 500 Hz, then 100 Hz
// steps (SSB, CW, RTTY); 200 Hz steps in AM. FM widths are fixed.
std::optional<int> widthFromIndex(Family family, int index);
std::optional<int> indexFromWidth(Family family, int hz);

// A 14h level: 0..255.
struct LevelInfo {
    std::uint8_t sub;
    int initial;
};
// A 16h function: min..max.
struct FunctionInfo {
    std::uint8_t sub;
    int min;
    int max;
    int initial;
};
const std::map<std::uint8_t, LevelInfo>& levelTable();
const std::map<std::uint8_t, FunctionInfo>& functionTable();

namespace fn {
inline constexpr std::uint8_t Preamp = 0x02, Agc = 0x12, Nb = 0x22, Nr = 0x40, Comp = 0x44;
}
namespace lvl {
inline constexpr std::uint8_t Af = 0x01, Rf = 0x02, Sql = 0x03, Power = 0x0A, Comp = 0x0E;
}

struct RadioState {
    std::array<Vfo, 2> vfo{};
    int selected = 0;  // 0 = VFO A
    bool split = false;
    std::map<std::uint8_t, int> levels;
    std::map<std::uint8_t, int> functions;
    std::map<Family, std::array<int, 3>> widths;
    std::uint8_t attenuator = 0;
    int ritHz = 0;
    bool ritOn = false;
    bool xitOn = false;
    bool transmitting = false;
    std::uint8_t tuner = 0;  // 0 off, 1 on, 2 tuning

    RadioState();
    Vfo& current() { return vfo[static_cast<std::size_t>(selected)]; }
    const Vfo& current() const { return vfo[static_cast<std::size_t>(selected)]; }
    Vfo& other() { return vfo[static_cast<std::size_t>(1 - selected)]; }
    // The transmit VFO: the other one while split is on.
    const Vfo& transmitVfo() const { return vfo[static_cast<std::size_t>(split ? 1 - selected : selected)]; }
    int& width() { return widths[familyOf(current().mode)][static_cast<std::size_t>(current().filter - 1)]; }
    int width() const { return widths.at(familyOf(current().mode))[static_cast<std::size_t>(current().filter - 1)]; }
};

}  // namespace rigsim
