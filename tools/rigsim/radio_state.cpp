/*
 * Holds the fixed tables behind the radio's settings and the state it starts with. Modes are
 * grouped into families, and a family decides which filter widths exist and how an index maps to
 * hertz. The RadioState constructor copies its starting levels and functions from the tables, so a
 * new row there also gains an initial value.
 */
#include "radio_state.hpp"

#include "models.hpp"

namespace rigsim {

// PSK shares the RTTY widths. LSB, USB and any unknown code fall through to Ssb.
Family familyOf(std::uint8_t m) {
    switch (m) {
        case mode::CW:
        case mode::CWR: return Family::Cw;
        case mode::RTTY:
        case mode::RTTYR:
        case mode::PSK:
        case mode::PSKR: return Family::Rtty;
        case mode::AM: return Family::Am;
        case mode::FM:
        case mode::WFM:
        case mode::DV: return Family::Fm;
        default: return Family::Ssb;
    }
}

namespace {
// The highest valid index. -1 for FM leaves no valid index at all, so both conversions below
// return nullopt for it.
int maxIndex(Family family) {
    switch (family) {
        case Family::Am: return 49;
        case Family::Rtty: return 31;  // 2.7 kHz
        case Family::Fm: return -1;
        default: return 40;  // 3.6 kHz
    }
}
}  // namespace

// AM goes in steps of 200 Hz, up to 10000 at index 49. The others have two slopes: 0 to 9 give 50
// to 500 in steps of 50, then steps of 100 follow, so 10 gives 600, 31 gives 2700 and 40 gives
// 3600.
std::optional<int> widthFromIndex(Family family, int index) {
    if (index < 0 || index > maxIndex(family)) return std::nullopt;
    if (family == Family::Am) return (index + 1) * 200;
    return index <= 9 ? (index + 1) * 50 : (index - 4) * 100;
}

// Searches with widthFromIndex(), so the two cannot drift apart. Only exact widths match: 550 is
// not rounded and gives nullopt.
std::optional<int> indexFromWidth(Family family, int hz) {
    for (int i = 0; i <= maxIndex(family); ++i)
        if (widthFromIndex(family, i) == hz) return i;
    return std::nullopt;
}

// Built on the first call and kept, so the reference stays valid. Each row is a sub-command and
// its starting value; emplace keeps the first of two rows with the same sub-command.
const std::map<std::uint8_t, LevelInfo>& levelTable() {
    static const std::map<std::uint8_t, LevelInfo> table = [] {
        std::map<std::uint8_t, LevelInfo> t;
        for (const LevelInfo& l : std::initializer_list<LevelInfo>{
                 {0x01, 100}, {0x02, 255}, {0x03, 0},   {0x06, 128}, {0x07, 128}, {0x08, 128},
                 {0x09, 128}, {0x0A, 128}, {0x0B, 128}, {0x0C, 100}, {0x0D, 128}, {0x0E, 0},
                 {0x0F, 50},  {0x12, 128}, {0x15, 128}, {0x16, 128}, {0x17, 128}})
            t.emplace(l.sub, l);
        return t;
    }();
    return table;
}

// Each row gives the sub-command, lowest value, highest value and starting value: AGC runs from 1
// to 3 and starts at 2, MID.
const std::map<std::uint8_t, FunctionInfo>& functionTable() {
    static const std::map<std::uint8_t, FunctionInfo> table = [] {
        std::map<std::uint8_t, FunctionInfo> t;
        for (const FunctionInfo& f : std::initializer_list<FunctionInfo>{
                 {0x02, 0, 2, 0},  // preamplifier: off, P.AMP1, P.AMP2
                 {0x12, 1, 3, 2},  // AGC: FAST, MID, SLOW
                 {0x22, 0, 1, 0},  // NB
                 {0x40, 0, 1, 0},  // NR
                 {0x41, 0, 1, 0},  // auto notch
                 {0x42, 0, 1, 0},  // repeater tone
                 {0x43, 0, 1, 0},  // tone squelch
                 {0x44, 0, 1, 0},  // speech compressor
                 {0x45, 0, 1, 0},  // monitor
                 {0x46, 0, 1, 0},  // VOX
                 {0x47, 0, 2, 1},  // break-in: off, semi, full
                 {0x48, 0, 1, 0},  // manual notch
                 {0x4F, 0, 1, 0},  // twin peak filter
                 {0x50, 0, 1, 0},  // dial lock
                 {0x56, 0, 1, 0},  // DSP filter shape: sharp, soft
                 {0x57, 0, 2, 1},  // manual notch width
                 {0x58, 0, 2, 1},  // SSB transmit bandwidth
             })
            t.emplace(f.sub, f);
        return t;
    }();
    return table;
}

RadioState::RadioState() {
    for (const auto& [sub, info] : levelTable()) levels[sub] = info.initial;
    for (const auto& [sub, info] : functionTable()) functions[sub] = info.initial;
    // One width in hertz for each of the three filters, widest first. The narrower SSB, CW, RTTY
    // and AM values all have an index in widthFromIndex(); 2400 in SSB is index 28.
    widths[Family::Ssb] = {3000, 2400, 1800};
    widths[Family::Cw] = {1200, 500, 250};
    widths[Family::Rtty] = {2400, 500, 250};
    widths[Family::Am] = {9000, 6000, 3000};
    widths[Family::Fm] = {15000, 10000, 7000};
    // Only the second VFO is set here; the first keeps its member defaults.
    vfo[1].hz = 7074000;
    vfo[1].mode = mode::LSB;
}

}  // namespace rigsim
