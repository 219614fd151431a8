/*
 * Holds the fixed data of the simulated radios and the mode names, with lookups over both. The
 * model table is built at the first call of table() and then lives until the program ends, so
 * pointers from findModel() and the span from allModels() stay valid. Lookups scan in order and
 * compare exactly, upper and lower case included.
 */
#include "models.hpp"

#include <array>
#include <utility>

namespace rigsim {
namespace {

constexpr std::uint64_t kHz = 1000, MHz = 1000000;

std::vector<HzRange> hfBands() {
    // Limits are in hertz; 5250500 is written out because it is not a whole number of kilohertz.
    return {{1800 * kHz, 2000 * kHz},       {3500 * kHz, 4000 * kHz},   {5250500, 5450 * kHz},
            {7000 * kHz, 7300 * kHz},       {10100 * kHz, 10150 * kHz}, {14000 * kHz, 14350 * kHz},
            {18068 * kHz, 18168 * kHz},     {21000 * kHz, 21450 * kHz}, {24890 * kHz, 24990 * kHz},
            {28000 * kHz, 29700 * kHz},     {50 * MHz, 54 * MHz}};
}

std::vector<HzRange> with(std::vector<HzRange> base, std::initializer_list<HzRange> more) {
    // Additions go at the end without sorting, so the list stays in ascending order only if the
    // added bands lie above those in `base`.
    base.insert(base.end(), more);
    return base;
}

// Yaesu radios. The CI-V address is the one the program presents each model under.
constexpr CatInfo kFt991{"0570", 9, "123456789ABCDE", 1, false, false, 3};
// Differs from the FT-991 entry in the first field alone.
constexpr CatInfo kFt991a{"0670", 9, "123456789ABCDE", 1, false, false, 3};
constexpr CatInfo kFt710{"0800", 9, "123456789ABCD", 3, true, true, 5};
constexpr CatInfo kFtdx3000{"0462", 8, "123456789ABCD", 3, false, false, 3};

const std::array<ModelInfo, 7>& table() {
    using namespace mode;
    // Rows are filled by position, so a new ModelInfo field in the middle would shift the values
    // after it. The Yaesu rows end with a pointer to their CatInfo, which the Icom rows leave out;
    // those constants have static storage, so the pointers hold.
    static const std::array<ModelInfo, 7> models{{
        {"ic7300", "IC-7300", 0x94, {{30 * kHz, 74800 * kHz}}, with(hfBands(), {{70 * MHz, 70500 * kHz}}),
         {LSB, USB, AM, CW, RTTY, FM, CWR, RTTYR}, {0x00, 0x20}, 100, 475, false},
        {"ic7610", "IC-7610", 0x98, {{30 * kHz, 60 * MHz}}, hfBands(),
         {LSB, USB, AM, CW, RTTY, FM, CWR, RTTYR, PSK, PSKR}, {0x00, 0x06, 0x12, 0x18}, 100, 689, true},
        {"ic705", "IC-705", 0xA4, {{30 * kHz, 199999999}, {400 * MHz, 470 * MHz}},
         with(hfBands(), {{144 * MHz, 148 * MHz}, {430 * MHz, 450 * MHz}}),
         {LSB, USB, AM, CW, RTTY, FM, WFM, CWR, RTTYR, DV}, {0x00, 0x20}, 10, 475, false},
        {"ft991", "FT-991", 0xF9, {{30 * kHz, 56 * MHz}, {118 * MHz, 164 * MHz}, {420 * MHz, 470 * MHz}},
         with(hfBands(), {{70 * MHz, 70500 * kHz}, {144 * MHz, 148 * MHz}, {430 * MHz, 450 * MHz}}),
         {LSB, USB, AM, CW, RTTY, FM, CWR, RTTYR, DV}, {0x00, 0x20}, 100, 0, false, &kFt991},
        {"ft991a", "FT-991A", 0xFA, {{30 * kHz, 56 * MHz}, {118 * MHz, 164 * MHz}, {420 * MHz, 470 * MHz}},
         with(hfBands(), {{70 * MHz, 70500 * kHz}, {144 * MHz, 148 * MHz}, {430 * MHz, 450 * MHz}}),
         {LSB, USB, AM, CW, RTTY, FM, CWR, RTTYR, DV}, {0x00, 0x20}, 100, 0, false, &kFt991a},
        {"ft710", "FT-710", 0xF7, {{30 * kHz, 75 * MHz}}, with(hfBands(), {{70 * MHz, 70500 * kHz}}),
         {LSB, USB, AM, CW, RTTY, FM, CWR, RTTYR}, {0x00, 0x06, 0x12, 0x18}, 100, 0, false, &kFt710},
        {"ftdx3000", "FTDX3000", 0xF3, {{30 * kHz, 56 * MHz}}, hfBands(),
         {LSB, USB, AM, CW, RTTY, FM, CWR, RTTYR}, {0x00, 0x06, 0x12, 0x18}, 100, 0, false, &kFtdx3000},
    }};
    return models;
}

}  // namespace

namespace {
// Serves both directions, so a mode added here is known to modeName() and modeCode() alike. The
// size must match the rows: a larger one would leave an entry with an empty name, which modeCode()
// would find for an empty string.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 12> kModeNames{{
    {"LSB", mode::LSB}, {"USB", mode::USB}, {"AM", mode::AM}, {"CW", mode::CW}, {"RTTY", mode::RTTY},
    {"FM", mode::FM}, {"WFM", mode::WFM}, {"CW-R", mode::CWR}, {"RTTY-R", mode::RTTYR}, {"PSK", mode::PSK},
    {"PSK-R", mode::PSKR}, {"DV", mode::DV},
}};
}  // namespace

std::string_view modeName(std::uint8_t code) {
    for (const auto& [name, c] : kModeNames)
        if (c == code) return name;
    return "?";
}

std::optional<std::uint8_t> modeCode(std::string_view name) {
    for (const auto& [n, code] : kModeNames)
        if (n == name) return code;
    return std::nullopt;
}

const ModelInfo* findModel(std::string_view key) {
    // Iterates by reference, since the address returned must be that of the table entry and not of
    // a copy. "ic7300" is found, but the display name "IC-7300" gives null, which callers must
    // check.
    for (const auto& m : table())
        if (m.key == key) return &m;
    return nullptr;
}

std::span<const ModelInfo> allModels() { return table(); }

}  // namespace rigsim
