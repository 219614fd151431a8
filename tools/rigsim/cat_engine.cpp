/*
 * Plays the radio's end of the CAT text protocol. receive collects bytes up to ";" and passes the
 * command to execute while the radio is on, or to sleeping otherwise; poll does what depends on
 * time alone, such as the end of booting and the simulated dial. Frequency, mode, split and
 * clarifier live in the state of radio_, the same engine that answers the meter queries through
 * CI-V commands. Levels and switches are held here in CAT units, and mirror copies those the
 * meters need into that state.
 */
#include "cat_engine.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace rigsim {
namespace {

constexpr std::size_t kMaxCommand = 64;  // a longer run without ";" is noise
constexpr long kDialStepHz = 100;
constexpr int kTurnsPerDirection = 10;
constexpr int kMaxClarifier = 9999;

// Levels in the radio's units: the part of the prefix after the two letters
// ("0" of AG0), digits, range, factory value.
struct LevelDef {
    std::string_view extra;
    int digits;
    int min;
    int max;
    int initial;
};

const std::map<std::string, LevelDef, std::less<>>& levelDefs() {
    static const std::map<std::string, LevelDef, std::less<>> defs{
        {"AG", {"0", 3, 0, 255, 128}}, {"RG", {"0", 3, 0, 255, 255}}, {"SQ", {"0", 3, 0, 100, 0}},
        {"RL", {"0", 2, 1, 15, 8}},    {"KP", {"", 2, 0, 75, 40}},    {"PC", {"", 3, 5, 100, 100}},
        {"MG", {"", 3, 0, 100, 50}},   {"KS", {"", 3, 4, 60, 20}},    {"PL", {"", 3, 0, 100, 50}},
        {"VG", {"", 3, 0, 100, 50}},
    };
    return defs;
}

// The CAT items of the menu (EX), one digit each: CAT RATE, CAT TOT, CAT RTS.
std::map<std::string, int, std::less<>> menuItems(std::string_view key) {
    if (key == "ft991" || key == "ft991a") return {{"031", 3}, {"032", 1}, {"033", 0}};
    if (key == "ftdx3000") return {{"037", 3}, {"038", 1}, {"039", 0}};
    // With no items, every EX command is rejected on these models.
    return {};
}

// Commands a model does not have: it answers "?;".
std::set<std::string> modelRejects(std::string_view key) {
    if (key == "ftdx3000") return {"ST"};  // the older set: split through FT
    if (key == "ft710") return {"FT"};     // the newer set: split through ST only
    return {};
}

std::string digits(int value, int width) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

// The number in `p` when it is exactly `width` decimal digits.
std::optional<int> number(std::string_view p, std::size_t width) {
    // Nine digits still fit an int; a wider field could overflow it.
    if (p.size() != width || width == 0) return std::nullopt;
    int v = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

const std::string kRejected = "?;";

}  // namespace

// The reverse of applyCatMode, apart from details CAT has no code for. In FM the data flag wins
// over the filter, and filter 3 reads as B just like 2, so writing B back gives filter 2. In modes
// without a data code the flag is ignored.
char catModeOf(const Vfo& vfo) {
    switch (vfo.mode) {
        case mode::LSB: return vfo.data ? '8' : '1';
        case mode::USB: return vfo.data ? 'C' : '2';
        case mode::CW: return '3';
        case mode::FM: return vfo.data ? 'A' : vfo.filter >= 2 ? 'B' : '4';
        case mode::AM: return vfo.filter >= 2 ? 'D' : '5';
        case mode::RTTY: return '6';
        case mode::CWR: return '7';
        case mode::RTTYR: return '9';
        case mode::DV: return 'E';  // C4FM
        default: return '2';
    }
}

// Sets mode, data flag and filter together, so nothing of the previous mode is left over; going
// from B to 4 puts the filter back to 1. A code not in the table leaves the VFO as it was.
void applyCatMode(Vfo& vfo, char code) {
    struct Row {
        char code;
        std::uint8_t mode;
        bool data;
        std::uint8_t filter;
    };
    static constexpr std::array<Row, 14> rows{{
        {'1', mode::LSB, false, 1}, {'2', mode::USB, false, 1}, {'3', mode::CW, false, 1},
        {'4', mode::FM, false, 1},  {'5', mode::AM, false, 1},  {'6', mode::RTTY, false, 1},
        {'7', mode::CWR, false, 1}, {'8', mode::LSB, true, 1},  {'9', mode::RTTYR, false, 1},
        {'A', mode::FM, true, 1},   {'B', mode::FM, false, 2},  {'C', mode::USB, true, 1},
        {'D', mode::AM, false, 2},  {'E', mode::DV, false, 1},
    }};
    for (const auto& r : rows)
        if (r.code == code) {
            vfo.mode = r.mode;
            vfo.data = r.data;
            vfo.filter = r.filter;
        }
}

// The tables are filled before mirror copies them into the radio's state. The reported frequency
// and mode start at the current ones, so the first poll has no change to announce unless the dial
// has moved.
CatEngine::CatEngine(const EngineOptions& options, const Clock& clock)
    : options_(options),
      clock_(clock),
      radio_(options.radio, clock),
      rejected_(modelRejects(options.radio.model->key)),
      power_(options.standby ? Power::Standby : Power::On),
      nextDialTurn_(clock.now() + options.transceiveEvery) {
    for (const auto& r : options.catRejects) rejected_.insert(r);
    for (const auto& [name, def] : levelDefs()) levels_[name] = def.initial;
    levels_["ML"] = 50;  // monitor level, read and set through ML1
    menu_ = menuItems(options.radio.model->key);
    for (const char* f : {"PA", "NB", "NR", "BC", "PR", "VX", "BI", "LK", "MN", "NA"}) flags_[f] = 0;
    flags_["GT"] = 6;  // AUTO (slow in SSB)
    widths_ = {{Family::Ssb, 13}, {Family::Cw, 10}, {Family::Rtty, 10}, {Family::Am, 0}, {Family::Fm, 0}};
    mirror();
    radio_.resetStatus();  // the CAT settings are where the radio starts
    const auto& vfo = radio_.state().current();
    reportedHz_ = vfo.hz;
    reportedMode_ = std::string(1, catModeOf(vfo));
}

// Works out the end of booting from the clock, because power_ itself changes only inside receive
// or poll.
Power CatEngine::power() const {
    return power_ == Power::Booting && clock_.now() >= bootAt_ ? Power::On : power_;
}

Bytes CatEngine::receive(std::span<const std::uint8_t> bytes) {
    Bytes out;
    if (options_.requiredBaud != 0 && lineSpeed_ != options_.requiredBaud) return out;  // noise at the wrong speed
    // Done before the bytes are read, so a command arriving just after the boot delay is executed
    // and not lost.
    if (power_ == Power::Booting && clock_.now() >= bootAt_) power_ = Power::On;
    for (const auto byte : bytes) {
        if (byte == ';') {
            std::string command;
            command.swap(line_);
            const std::string answer = power_ == Power::On ? execute(command) : sleeping(command);
            radio_.noteStatus();
            out.insert(out.end(), answer.begin(), answer.end());
            continue;
        }
        // Line ends and other control bytes are dropped, so "FA;" followed by CR LF leaves nothing
        // in front of the next command.
        if (byte < 0x20 || byte > 0x7E) continue;
        // The first character sent to a sleeping radio only opens the wake window; PS1; must be
        // completed between kWakeMin and kWakeMax after it. Later characters leave the start alone
        // until the window has expired, and then the next one opens a new window.
        if (power_ == Power::Standby && (!wokenAt_ || clock_.now() - *wokenAt_ > kWakeMax)) wokenAt_ = clock_.now();
        line_.push_back(static_cast<char>(std::toupper(byte)));
        // The 65th character discards the run, and what follows it is collected as a new command.
        if (line_.size() > kMaxCommand) {
            line_.clear();
            if (power_ == Power::On) out.insert(out.end(), kRejected.begin(), kRejected.end());
        }
    }
    // Takes note of what these commands changed, so that poll does not send the controller its own
    // settings back.
    if (power_ == Power::On) reportChanges(out, true);
    return out;
}

// Asleep the radio answers nothing; PS1; in the wake window switches it on.
std::string CatEngine::sleeping(const std::string& command) {
    if (power_ != Power::Standby || command != "PS1" || !wokenAt_) return "";
    const Millis since = clock_.now() - *wokenAt_;
    // A PS1; that comes too early leaves wokenAt_ standing, so a repeat within the window still
    // works. Once booting has begun, commands are swallowed without an answer.
    if (since >= kWakeMin && since <= kWakeMax) {
        power_ = Power::Booting;
        bootAt_ = clock_.now() + options_.bootDelay;
        wokenAt_.reset();
    }
    return "";
}

Bytes CatEngine::poll() {
    Bytes out;
    if (power_ == Power::Booting && clock_.now() >= bootAt_) power_ = Power::On;
    if (power_ != Power::On) return out;
    (void)radio_.tick(lineSpeed_);  // ends a tuner cycle; the scope is CI-V only
    const Millis now = clock_.now();
    if (options_.transceiveEvery.count() > 0 && now >= nextDialTurn_) {
        // Turns 0 to 9 go up by 100 Hz each and turns 10 to 19 go down again, so the dial swings
        // over 1 kHz and does not wander off.
        const bool up = (dialTurns_++ / kTurnsPerDirection) % 2 == 0;
        radio_.turnDial(up ? kDialStepHz : -kDialStepHz);
        // Counted from now and not from the time that was due, so a late poll turns the dial once
        // instead of catching up.
        nextDialTurn_ = now + options_.transceiveEvery;
    }
    reportChanges(out, false);
    return out;
}

// With auto information on (AI1;) the radio tells the controller when the
// operator changes frequency or mode; the controller knows its own changes.
void CatEngine::reportChanges(Bytes& out, bool fromCat) {
    const auto& vfo = radio_.state().current();
    const std::string modeNow(1, catModeOf(vfo));
    const bool freqChanged = vfo.hz != reportedHz_, modeChanged = modeNow != reportedMode_;
    // Stored even when nothing is sent; otherwise switching AI on would announce a change from
    // long before.
    reportedHz_ = vfo.hz;
    reportedMode_ = modeNow;
    if (fromCat || !autoInformation_) return;
    std::string text;
    if (freqChanged) text += frequency(radio_.state().selected == 0 ? 'A' : 'B', "");
    if (modeChanged) text += mode("0");
    out.insert(out.end(), text.begin(), text.end());
}

// The handlers share one convention: a query returns its answer, an accepted setting returns an
// empty string, and a command that cannot be taken returns "?;". A lone ";" is ignored, while a
// single letter is rejected.
std::string CatEngine::execute(const std::string& command) {
    if (command.size() < 2) return command.empty() ? "" : kRejected;
    const std::string name = command.substr(0, 2);
    const std::string_view p = std::string_view(command).substr(2);
    // Checked before the handlers, so a rejected name is refused for queries as well as settings.
    if (rejected_.contains(name)) return kRejected;
    auto& state = radio_.state();

    if (name == "FA" || name == "FB") return frequency(name[1], p);
    if (name == "MD") return mode(p);
    if (levelDefs().contains(name)) return level(name, p);
    if (name == "ID") return p.empty() ? "ID" + std::string(cat().id) + ";" : kRejected;
    if (name == "SM") return p == "0" ? "SM0" + digits(meterValue(meter::S), 3) + ";" : kRejected;
    if (name == "RM") return meter(p);
    if (name == "PS") {
        if (p.empty()) return "PS1;";
        if (p == "1") return "";
        if (p != "0") return kRejected;
        radio_.powerOff();
        power_ = Power::Standby;
        // Forgets an earlier wake character; the rest of this receive call already goes to
        // sleeping.
        wokenAt_.reset();
        return "";
    }
    if (name == "TX") {
        if (p.empty()) return std::string("TX") + (state.transmitting ? "1" : "0") + ";";
        // Keying goes through the CI-V command instead of setting the flag here, so the engine can
        // refuse to transmit.
        if (p != "0" && p != "1") return kRejected;
        (void)radio_.execute(Bytes{0x1C, 0x00, static_cast<std::uint8_t>(p == "1")}, kController);
        return "";  // out of band the radio stays in receive, without a word
    }
    if (name == "ST") {
        if (p.empty()) return std::string("ST") + (state.split ? "1" : "0") + ";";
        const auto v = number(p, 1);
        if (!v || *v > 1) return kRejected;
        state.split = *v == 1;
        return "";
    }
    if (name == "FT") {  // the transmitting VFO: 0/2 VFO-A, 1/3 VFO-B
        if (p.empty()) return std::string("FT") + (state.split ? "1" : "0") + ";";
        const auto v = number(p, 1);
        if (!v || *v > 3) return kRejected;
        // FT and ST share one split flag: FT3; gives 3 % 2 = 1, and a model with both then answers
        // ST1; to ST;.
        state.split = *v % 2 == 1;
        return "";
    }
    if (name == "VS") {
        if (p.empty()) return "VS" + std::to_string(state.selected) + ";";
        const auto v = number(p, 1);
        if (!v || *v > 1) return kRejected;
        state.selected = *v;
        return "";
    }
    if (name == "AB" || name == "BA" || name == "SV") {
        if (!p.empty()) return kRejected;
        if (name == "AB") state.vfo[1] = state.vfo[0];
        else if (name == "BA") state.vfo[0] = state.vfo[1];
        else std::swap(state.vfo[0], state.vfo[1]);
        return "";
    }
    if (name == "RA") {
        if (p == "0") {
            const auto& steps = radio_.model().attenuator;
            const auto at = std::ranges::find(steps, state.attenuator) - steps.begin();
            return "RA0" + std::to_string(at) + ";";
        }
        const auto v = p.size() == 2 && p[0] == '0' ? number(p.substr(1), 1) : std::nullopt;
        // attenuatorSteps must not exceed the last index of the model's table, or at() below
        // throws.
        if (!v || *v > cat().attenuatorSteps) return kRejected;
        state.attenuator = radio_.model().attenuator.at(static_cast<std::size_t>(*v));
        return "";
    }
    if (name == "PA") return flag(name, p, 2);
    if (name == "GT") {
        if (p == "0") {
            int v = flags_["GT"];
            if (v == 4) {  // AUTO follows the mode: fast in CW and data, slow in voice
                const auto& vfo = state.current();
                const bool fast = familyOf(vfo.mode) == Family::Cw || familyOf(vfo.mode) == Family::Rtty || vfo.data;
                v = fast ? 4 : 6;
            }
            return "GT0" + std::to_string(v) + ";";
        }
        const auto v = p.size() == 2 && p[0] == '0' ? number(p.substr(1), 1) : std::nullopt;
        if (!v || *v > 4) return kRejected;
        flags_["GT"] = *v;
        mirror();
        return "";
    }
    if (name == "NB" || name == "NR" || name == "BC" || name == "PR" || name == "NA") return flag(name, p, 1);
    if (name == "VX" || name == "BI" || name == "LK") {
        if (p.empty()) return name + std::to_string(flags_[name]) + ";";
        const auto v = number(p, 1);
        if (!v || *v > 1) return kRejected;
        flags_[name] = *v;
        mirror();
        return "";
    }
    if (name == "ML") {  // ML0: monitor on/off, ML1: monitor level
        if (p == "0") return "ML0" + digits(flags_["MN"], 3) + ";";
        if (p == "1") return "ML1" + digits(levels_["ML"], 3) + ";";
        // ML1050; leaves 1050 after the name: 1 picks the level and 050 is the value. An empty or
        // short p gives no number, so the test below stops before looking at p[0].
        const auto v = p.size() == 4 ? number(p.substr(1), 3) : std::nullopt;
        if (!v || (p[0] != '0' && p[0] != '1') || (p[0] == '0' ? *v > 1 : *v > 100)) return kRejected;
        (p[0] == '0' ? flags_["MN"] : levels_["ML"]) = *v;
        return "";
    }
    if (name == "AC") {  // AC00x: 0 tuner off, 1 on, 2 tuning
        if (p.empty()) return "AC00" + std::to_string(state.tuner) + ";";
        const auto v = p.size() == 3 && p.starts_with("00") ? number(p.substr(2), 1) : std::nullopt;
        if (!v || *v > 2) return kRejected;
        (void)radio_.execute(Bytes{0x1C, 0x01, static_cast<std::uint8_t>(*v)}, kController);
        return "";
    }
    if (name == "RC") {
        if (!p.empty()) return kRejected;
        state.ritHz = 0;
        return "";
    }
    if (name == "RU" || name == "RD") {
        // The step is relative and the sum is limited: RU0100; at +9950 Hz stops at +9999.
        const auto v = number(p, 4);
        if (!v) return kRejected;
        state.ritHz = std::clamp(state.ritHz + (name == "RU" ? *v : -*v), -kMaxClarifier, kMaxClarifier);
        return "";
    }
    if (name == "RT" || name == "XT") return clarifier(name == "XT", p);
    if (name == "AI") {
        if (p.empty()) return std::string("AI") + (autoInformation_ ? "1" : "0") + ";";
        const auto v = number(p, 1);
        if (!v || *v > 1) return kRejected;
        autoInformation_ = *v == 1;
        return "";
    }
    if (name == "IF") return p.empty() ? information() : kRejected;
    if (name == "SH") {  // IF width as the radio's index 00..21, per mode family
        // A reference into the table, so the assignment below stores the width for this family and
        // the others keep theirs.
        int& width = widths_[familyOf(state.current().mode)];
        if (p == "0") return "SH0" + digits(width, 2) + ";";
        const auto v = p.size() == 3 && p[0] == '0' ? number(p.substr(1), 2) : std::nullopt;
        if (!v || *v > 21) return kRejected;
        width = *v;
        return "";
    }
    if (name == "EX") {
        // EX0312; splits into item 031 and value 2; EX031; reads the item.
        const auto item = menu_.find(p.substr(0, 3));
        if (p.size() < 3 || item == menu_.end()) return kRejected;
        if (p.size() == 3) return "EX" + item->first + std::to_string(item->second) + ";";
        const auto v = number(p.substr(3), 1);
        if (!v || *v > 3) return kRejected;
        item->second = *v;
        return "";
    }
    // A reading of 61 answers BY10; and 60 answers BY00;.
    if (name == "BY") return p.empty() ? std::string("BY") + (meterValue(meter::S) > 60 ? "1" : "0") + "0;" : kRejected;
    return kRejected;
}

// An empty p produces the answer, which reportChanges relies on. Otherwise p must have exactly as
// many digits as this model uses and lie within its receive ranges, or the VFO stays unchanged.
std::string CatEngine::frequency(char vfo, std::string_view p) {
    auto& v = radio_.state().vfo[vfo == 'A' ? 0 : 1];
    const int width = cat().frequencyDigits;
    if (p.empty()) return std::string("F") + vfo + digits(static_cast<int>(v.hz), width) + ";";
    const auto hz = number(p, static_cast<std::size_t>(width));
    if (!hz || !inAny(radio_.model().receive, static_cast<std::uint64_t>(*hz))) return kRejected;
    v.hz = static_cast<std::uint64_t>(*hz);
    return "";
}

std::string CatEngine::mode(std::string_view p) {
    auto& vfo = radio_.state().current();
    if (p == "0") return std::string("MD0") + catModeOf(vfo) + ";";
    // applyCatMode knows all 14 codes, so the model's own list has to be checked here.
    if (p.size() != 2 || p[0] != '0' || cat().modes.find(p[1]) == std::string_view::npos) return kRejected;
    applyCatMode(vfo, p[1]);
    return "";
}

std::string CatEngine::level(const std::string& name, std::string_view p) {
    const auto& def = levelDefs().find(name)->second;
    if (!p.starts_with(def.extra)) return kRejected;
    // SQ0050; arrives as 0050: the extra 0 is removed, then 050 must be three digits in the range
    // 0 to 100.
    p.remove_prefix(def.extra.size());
    if (p.empty()) return name + std::string(def.extra) + digits(levels_[name], def.digits) + ";";
    const auto v = number(p, static_cast<std::size_t>(def.digits));
    if (!v || *v < def.min || *v > def.max) return kRejected;
    levels_[name] = *v;
    mirror();
    return "";
}

// A switch read with "XX0;" and set with "XX0n;".
std::string CatEngine::flag(const std::string& name, std::string_view p, int max) {
    if (p == "0") return name + "0" + std::to_string(flags_[name]) + ";";
    const auto v = p.size() == 2 && p[0] == '0' ? number(p.substr(1), 1) : std::nullopt;
    if (!v || *v > max) return kRejected;
    flags_[name] = *v;
    mirror();
    return "";
}

// RM1 S, RM3 COMP, RM4 ALC, RM5 PO, RM6 SWR, RM7 ID, RM8 VDD.
std::string CatEngine::meter(std::string_view p) {
    static const std::map<char, std::uint8_t> subs{{'1', meter::S},   {'3', meter::Comp}, {'4', meter::Alc},
                                                   {'5', meter::Power}, {'6', meter::Swr}, {'7', meter::Id},
                                                   {'8', meter::Vd}};
    const auto it = p.size() == 1 ? subs.find(p[0]) : subs.end();
    if (it == subs.end()) return kRejected;
    // Models with meterPair get a second reading that is always 000: a value of 120 on RM1;
    // answers RM1120000;.
    return "RM" + std::string(p) + digits(meterValue(it->second), 3) + (cat().meterPair ? "000;" : ";");
}

// RT / XT: receive or transmit clarifier on/off; newer radios put the band (0) first.
std::string CatEngine::clarifier(bool tx, std::string_view p) {
    auto& state = radio_.state();
    bool& on = tx ? state.xitOn : state.ritOn;
    const std::string name = tx ? "XT" : "RT";
    const std::string band = cat().ritWithBand ? "0" : "";
    // With an empty band the test passes and nothing is removed, so one path serves both RT1; and
    // RT01;.
    if (!p.starts_with(band)) return kRejected;
    p.remove_prefix(band.size());
    if (p.empty()) return name + band + (on ? "1" : "0") + ";";
    const auto v = number(p, 1);
    if (!v || *v > 1) return kRejected;
    on = *v == 1;
    return "";
}

// IF: memory channel, VFO-A frequency, clarifier offset and switches, mode,
// VFO/memory, tone, fixed, shift.
std::string CatEngine::information() const {
    const auto& state = radio_.state();
    const auto& vfo = state.current();
    char offset[16];
    // The sign is printed apart from the padded digits: -50 gives -0050 and 0 gives +0000.
    std::snprintf(offset, sizeof offset, "%c%04d", state.ritHz < 0 ? '-' : '+', std::abs(state.ritHz));
    return "IF" + digits(1, cat().memoryDigits) + digits(static_cast<int>(vfo.hz), cat().frequencyDigits) + offset +
           (state.ritOn ? "1" : "0") + (state.xitOn ? "1" : "0") + catModeOf(vfo) + "0" + "0" + "00" + "0;";
}

// Asks the CI-V side, so both protocols read the same meter. The first two bytes of the four-byte
// body are skipped and the rest is BCD: 01 20 gives 120. A refusal, another length or a
// non-decimal digit gives 0.
int CatEngine::meterValue(std::uint8_t sub) {
    const Answer a = radio_.execute(Bytes{0x15, sub}, kController);
    if (a.kind != Answer::Kind::Data || a.body.size() != 4) return 0;
    return static_cast<int>(parseBcdBig(std::span(a.body).subspan(2)).value_or(0));
}

// The receiver and transmitter settings the meters read, in CI-V terms.
void CatEngine::mirror() {
    auto& state = radio_.state();
    state.levels[lvl::Rf] = levels_["RG"];
    state.levels[lvl::Af] = levels_["AG"];
    // Scales 0..100 to 0..255, multiplying first because the division is whole: 50 gives 12750 /
    // 100 = 127.
    state.levels[lvl::Sql] = levels_["SQ"] * 255 / 100;
    state.levels[lvl::Power] = levels_["PC"] * 255 / 100;
    state.levels[lvl::Comp] = levels_["PL"] * 255 / 100;
    state.functions[fn::Preamp] = flags_["PA"];
    state.functions[fn::Agc] = std::clamp(flags_["GT"], 1, 3);
    state.functions[fn::Nb] = flags_["NB"];
    state.functions[fn::Nr] = flags_["NR"];
    state.functions[fn::Comp] = flags_["PR"];
}

}  // namespace rigsim
