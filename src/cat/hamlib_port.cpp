/*
 * Answers CI-V commands by translating them into rigctld text commands, so a session can treat a
 * Hamlib rig as a CI-V radio. Bytes written by the session are cut into frames and handled one by
 * one under a lock; a handler waits for the daemon, and its reply is queued for the read call.
 * Frequency, mode, PTT and meter answers are cached for a moment, and a successful set empties
 * that cache. Capabilities read once at construction help decide which queries are sent and how
 * data modes are named.
 */
#include "common/text.hpp"
#include "cat/hamlib_port.hpp"

#include <spdlog/fmt/fmt.h>

#include <cmath>

#include "host/log.hpp"

namespace kvn {

namespace {

using namespace std::chrono_literals;

constexpr auto kQueryLimit = 4000ms;
constexpr auto kSetLimit = 2500ms;
constexpr auto kDumpLimit = 5000ms;
// Repeated polls within this time share one daemon answer.
constexpr auto kCoreTtl = 150ms;
constexpr auto kMeterTtl = 120ms;

// min and max are the span, in the level's own unit, that CI-V 0 to 255 is stretched over.
struct LevelDef {
    const char* name;
    int min, max;  // 0, 0: Hamlib's 0.0-1.0 scale
};

const std::map<std::uint8_t, LevelDef> kLevels = {
    {0x01, {"AF", 0, 0}},      {0x02, {"RF", 0, 0}},          {0x03, {"SQL", 0, 0}},
    {0x06, {"NR", 0, 0}},      {0x09, {"CWPITCH", 300, 900}}, {0x0A, {"RFPOWER", 0, 0}},
    {0x0B, {"MICGAIN", 0, 0}}, {0x0C, {"KEYSPD", 6, 48}},     {0x0E, {"COMP", 0, 0}},
    {0x12, {"NB", 0, 0}},      {0x15, {"MONITOR_GAIN", 0, 0}}, {0x16, {"VOXGAIN", 0, 0}},
};

// On/off functions of command 16. Sub-commands 02 and 12 take more than two values, so function()
// handles them before it looks here.
const std::map<std::uint8_t, const char*> kFuncs = {
    {0x22, "NB"}, {0x40, "NR"}, {0x41, "ANF"}, {0x44, "COMP"}, {0x45, "MON"},
    {0x46, "VOX"}, {0x47, "FBKIN"}, {0x48, "MN"}, {0x50, "LOCK"},
};

// Readings of command 15. The name is also the cache key and selects the curve in meter(), so
// renaming STRENGTH or SWR here needs the same change there.
const std::map<std::uint8_t, const char*> kMeters = {
    {0x02, "STRENGTH"}, {0x11, "RFPOWER_METER"}, {0x12, "SWR"},      {0x13, "ALC"},
    {0x14, "COMP_METER"}, {0x15, "VD_METER"},    {0x16, "ID_METER"},
};

int bcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
// Keeps only the last two decimal digits, so callers split larger numbers: 128 goes out as
// toBcd(1) and toBcd(28), bytes 01 28.
std::uint8_t toBcd(int n) { return static_cast<std::uint8_t>(((n / 10) % 10) << 4 | (n % 10)); }
int clamp255(long v) { return static_cast<int>(std::clamp<long>(v, 0, 255)); }
long roundAway(double v) { return std::lround(v); }  // half away from zero

// Text that does not begin with a number, or is out of range for a double, counts as 0 instead of
// throwing into a handler.
double number(const std::string& text) {
    try {
        return std::stod(text);
    } catch (...) {
        return 0;
    }
}

bool hasSuffix(const std::string& s, const char* suffix) { return s.ends_with(suffix); }


// Forwards to the Rigctld it owns, so HamlibPort depends on the RigLink interface alone.
class DaemonLink final : public RigLink {
public:
    explicit DaemonLink(std::unique_ptr<Rigctld> rig) : rig_(std::move(rig)) {}
    RigReply exchange(const std::string& cmd, std::chrono::milliseconds limit) override {
        return rig_->exchange(cmd, limit);
    }
    bool isDead() override { return rig_->dead().isClosed(); }
    std::string lastLog() override { return rig_->lastLog(); }
    void stop() override { rig_->stop(); }

private:
    std::unique_ptr<Rigctld> rig_;
};

}  // namespace

std::unique_ptr<RigLink> rigLink(std::unique_ptr<Rigctld> rig) { return std::make_unique<DaemonLink>(std::move(rig)); }

// Reduces a Hamlib mode name to a CI-V mode byte and a data flag. The PKT prefix or -D suffix is
// removed first, so PKTUSB and USB-D both give 01 with data on. Variants share one byte, CW and
// RTTY drop the data flag, and an unknown name falls back to USB.
std::pair<std::uint8_t, bool> hamlibModeToIcom(const std::string& name) {
    std::string m = upper(name);
    bool data = false;
    if (m.starts_with("PKT")) {
        data = true;
        m = m.substr(3);
    }
    if (hasSuffix(m, "-D")) {
        data = true;
        m.resize(m.size() - 2);
    }
    if (m == "LSB") return {0x00, data};
    if (m == "USB") return {0x01, data};
    if (m == "AM" || m == "AMN" || m == "AMS" || m == "SAM" || m == "SAL" || m == "SAH") return {0x02, data};
    if (m == "CW") return {0x03, false};
    if (m == "RTTY") return {0x04, false};
    if (m == "FM" || m == "FMN" || m == "WFM") return {0x05, data};
    if (m == "CWR") return {0x07, false};
    if (m == "RTTYR") return {0x08, false};
    return {0x01, data};
}

// With data on, USB becomes PKTUSB if the rig lists it, else USB-D if that is listed, else plain
// USB; an empty list means the PKT form is assumed. Modes other than USB, LSB, FM and AM ignore
// the data flag, and a byte past the table becomes USB.
std::string icomToHamlibMode(std::uint8_t mode, bool data, const std::set<std::string>& modes) {
    static const char* const names[] = {"LSB", "USB", "AM", "CW", "RTTY", "FM", "WFM", "CWR", "RTTYR"};
    std::string base = mode < std::size(names) ? names[mode] : "USB";
    if (!data || (base != "USB" && base != "LSB" && base != "FM" && base != "AM")) return base;
    const std::string pkt = "PKT" + base, dash = base + "-D";
    if (modes.empty() || modes.contains(pkt)) return pkt;
    if (modes.contains(dash)) return dash;
    return base;
}

// Takes dB relative to S9. From -54 to 0 the result climbs from 0 to 120, and the next 60 dB add
// 121: -27 gives 60, 0 gives 120 and 60 gives 241.
int strengthToMeter(double v) {
    if (v <= 0) return clamp255(std::max(0L, roundAway(120 * (v + 54) / 54)));
    return clamp255(std::min(255L, 120 + roundAway(121 * v / 60)));
}

// Piecewise linear, with segments meeting at 1.5 (48), 2 (80) and 3 (120). For example, 2.5 gives
// 80 + 40 * 0.5 = 100, and from 7.5 up the result stays at 255. A changed slope needs the next
// segment's offset changed too, or the curve jumps.
int swrToMeter(double v) {
    if (v <= 1) return 0;
    if (v <= 1.5) return clamp255(roundAway((v - 1) * 2 * 48));
    if (v <= 2) return clamp255(48 + roundAway((v - 1.5) * 2 * 32));
    if (v <= 3) return clamp255(80 + roundAway(40 * (v - 2)));
    return clamp255(std::min(255L, 120 + roundAway(30 * (v - 3))));
}

HamlibPort::HamlibPort(std::unique_ptr<RigLink> rig, std::function<void(const std::string&)> report)
    : rig_(std::move(rig)), report_(std::move(report)) {
    // Blocks for up to kDumpLimit. If it fails, caps_ simply keeps its defaults and construction
    // goes on.
    auto dump = rig_->exchange("\\dump_caps", kDumpLimit);
    if (dump.code == 0 && dump.error.empty()) caps_ = parseCaps(dump.lines);
}

HamlibPort::~HamlibPort() { close(); }

PortResult<std::size_t> HamlibPort::read(std::span<std::uint8_t> buf) {
    return io_.read(buf, [&]() -> std::optional<PortError> {
        // Closed is tested before dead because close() also stops the daemon; in the other order a
        // deliberate close could be reported as a daemon exit.
        if (closed_.isClosed()) return errClosed().error();
        if (rig_->isDead()) return PortError{"rigctld si è chiuso: " + rig_->lastLog(), 0, false};
        return std::nullopt;
    });
}

PortResult<std::size_t> HamlibPort::write(std::span<const std::uint8_t> data) {
    // Covers the frame accumulator, the cache and the failure records that the handlers use. It is
    // held while the daemon answers, so a second writer waits; read() and close() do not take it.
    std::lock_guard lock(mu_);
    if (closed_.isClosed()) return errClosed();
    io_.feed(data, [&](std::uint8_t cmd, const Bytes& d) { handle(cmd, d); });
    return data.size();
}

void HamlibPort::close() {
    std::call_once(once_, [&] {
        // The flag goes up before the daemon stops, so a waiting reader sees a normal close.
        // call_once lets the destructor follow an explicit close without stopping the daemon
        // twice.
        closed_.close();
        rig_->stop();
    });
}

// Returns the answer lines, or nullopt on failure. Frequency, mode, PTT and signal strength are
// asked again after a failure; any other command is given up after its first one, so an
// unsupported level does not cost a daemon exchange at each poll.
std::optional<std::vector<std::string>> HamlibPort::q(const std::string& cmd) {
    const bool core = cmd == "f" || cmd == "m" || cmd == "t" || cmd == "l STRENGTH";
    if (!core && fails_[cmd] >= 1) return std::nullopt;
    auto r = rig_->exchange(cmd, kQueryLimit);
    if (r.error.empty()) {
        fails_[cmd] = 0;
        return std::move(r.lines);
    }
    ++fails_[cmd];
    std::string msg = fmt::format("Hamlib: «{}» non riuscito", cmd) +
                      (r.code != 0 && r.code != -1 ? fmt::format(" (errore {}: {})", r.code, rigErr(r.code))
                                                   : ": " + r.error);
    const std::string key = "e" + cmd;
    // One message per command, however often polling repeats the failure. Core failures go to
    // report_, the others only to the log.
    if (!told_[key]) {
        told_[key] = true;
        if (core) report_(msg);
        else logger().info("{} · non disponibile, non viene più chiesto", msg);
    }
    return std::nullopt;
}

bool HamlibPort::set(const std::string& cmd) {
    auto r = rig_->exchange(cmd, kSetLimit);
    if (!r.error.empty()) {
        // The code is part of the key, so the same command failing for another reason is reported
        // again.
        const std::string key = "s" + cmd + std::to_string(r.code);
        if (!told_[key]) {
            told_[key] = true;
            report_(fmt::format("Hamlib: «{}» non riuscito ({})", cmd, rigErr(r.code)));
        }
        return false;
    }
    // One set may change several cached values, so all entries go and the next poll asks the
    // daemon.
    cache_.clear();
    return true;
}

// Sends the stored body while it is younger than `ttl`, else runs `produce`. When that gives
// nothing, no reply is sent and nothing is stored, so the next poll tries again. The time stamp is
// taken before the query, so a slow answer uses up part of its own lifetime.
void HamlibPort::cachedReply(const std::string& key, std::chrono::milliseconds ttl,
                             const std::function<std::optional<Payload>()>& produce) {
    auto now = std::chrono::steady_clock::now();
    if (auto it = cache_.find(key); it != cache_.end() && now - it->second.at < ttl) return reply(it->second.body);
    if (auto body = produce()) {
        cache_[key] = {now, *body};
        reply(*body);
    }
}

// An empty list means the capabilities are unknown, not that nothing is supported, so the query is
// tried.
bool HamlibPort::canGetLevel(const std::string& name) const {
    return caps_.getLevel.empty() || caps_.getLevel.contains(name);
}
bool HamlibPort::canGetFunc(const std::string& name) const {
    return caps_.getFunc.empty() || caps_.getFunc.contains(name);
}

// A branch replies with data, acknowledges with ok(), or returns silently when the frame is too
// short, the feature is not offered or the query fails.
void HamlibPort::handle(std::uint8_t cmd, const Bytes& data) {
    const bool query = data.size() <= 1;  // for commands with a sub-command
    switch (cmd) {
        case 0x00:
        case 0x05: {
            if (data.size() < 4) return;
            long long hz = 0, scale = 1;
            // BCD pairs, lowest first: 00 40 07 14 00 is 40 * 100 + 7 * 10000 + 14 * 1000000 =
            // 14074000 Hz.
            for (std::size_t i = 0; i < data.size() && i < 5; ++i, scale *= 100) hz += bcd(data[i]) * scale;
            set(fmt::format("F {}", hz));
            return ok();
        }
        case 0x01:
        case 0x06:
            // The -1 passband asks Hamlib to leave the filter width alone.
            if (data.empty()) return;
            set("M " + icomToHamlibMode(data[0], false, caps_.modes) + " -1");
            return ok();
        case 0x03:
            return cachedReply("f", kCoreTtl, [&]() -> std::optional<Payload> {
                auto lines = q("f");
                if (!lines) return std::nullopt;
                auto hz = static_cast<long long>(number(field(*lines, "Frequency")));
                Payload p = {0x03};
                // Five pairs, lowest first, the same order the set command is read in.
                for (int i = 0; i < 5; ++i, hz /= 100) p.push_back(toBcd(static_cast<int>(hz % 100)));
                return p;
            });
        case 0x04:
            return cachedReply("m", kCoreTtl, [&]() -> std::optional<Payload> {
                auto lines = q("m");
                if (!lines) return std::nullopt;
                // The filter byte is fixed at 01, since the passband is not translated.
                return Payload{0x04, hamlibModeToIcom(field(*lines, "Mode")).first, 0x01};
            });
        case 0x07:
            if (data.size() == 1 && data[0] == 0xA0) set("G CPY"), ok();
            else if (data.size() == 1 && data[0] == 0xB0) set("G XCHG"), ok();
            return;
        case 0x0F:
            if (data.empty()) {
                if (auto lines = q("s")) reply({0x0F, static_cast<std::uint8_t>(field(*lines, "Split") == "1")});
                return;
            }
            set(data[0] == 0x01 ? "S 1 VFOB" : "S 0 VFOA");
            return ok();
        case 0x11:
            if (data.empty()) {
                // Reports only on or off: a positive attenuation becomes 20, whatever its dB.
                // Setting a nonzero value uses the first step the rig lists, or 20 dB when it
                // lists none.
                if (auto lines = q("l ATT")) reply({0x11, static_cast<std::uint8_t>(number(field(*lines, "")) > 0 ? 0x20 : 0x00)});
                return;
            }
            set(fmt::format("L ATT {}", data[0] == 0 ? 0 : caps_.att.empty() ? 20 : caps_.att.front()));
            return ok();
        case 0x14:
            if (!data.empty()) level(data[0], Bytes(data.begin() + 1, data.end()));
            return;
        case 0x15:
            if (data.size() == 1) meter(data[0]);
            return;
        case 0x16:
            if (!data.empty()) function(data[0], Bytes(data.begin() + 1, data.end()));
            return;
        case 0x18:
            set(data.size() == 1 && data[0] == 0x01 ? "\\set_powerstat 1" : "\\set_powerstat 0");
            return ok();
        case 0x19:
            // The address is given only after the radio answers a frequency query, so a daemon
            // without its radio stays silent.
            if (q("f")) reply({0x19, 0x00, kHamlibAddr});
            return;
        case 0x1A:
            if (data.empty() || data[0] != 0x06) return;
            if (query) {
                if (auto lines = q("m")) {
                    bool isData = hamlibModeToIcom(field(*lines, "Mode")).second;
                    reply({0x1A, 0x06, static_cast<std::uint8_t>(isData), 0x01});
                }
                return;
            }
            // In Hamlib data is part of the mode name, so the current mode is read and set again
            // under its data or plain name.
            if (auto lines = q("m")) {
                auto mode = hamlibModeToIcom(field(*lines, "Mode")).first;
                set("M " + icomToHamlibMode(mode, data[1] != 0, caps_.modes) + " -1");
            }
            return ok();
        case 0x1C:
            if (data.empty()) return;
            if (data[0] == 0x00) {
                if (query)
                    return cachedReply("t", kCoreTtl, [&]() -> std::optional<Payload> {
                        auto lines = q("t");
                        if (!lines) return std::nullopt;
                        auto ptt = field(*lines, "PTT");
                        return Payload{0x1C, 0x00, static_cast<std::uint8_t>(!ptt.empty() && ptt != "0")};
                    });
                set(data[1] == 0x01 ? "T 1" : "T 0");
                return ok();
            }
            if (data[0] == 0x01) {
                if (query) {
                    // Needs TUNER to be listed: unlike in canGetFunc, an empty list means no query
                    // here. RIT below follows the same rule.
                    if (!caps_.getFunc.contains("TUNER")) return;
                    if (auto lines = q("u TUNER")) reply({0x1C, 0x01, static_cast<std::uint8_t>(field(*lines, "") == "1")});
                    return;
                }
                set(data[1] == 0x01 ? "U TUNER 1" : data[1] == 0x02 ? "G TUNE" : "U TUNER 0");
                return ok();
            }
            return;
        case 0x21:
            if (data.empty()) return;
            if (data[0] == 0x00) {
                if (query) {
                    if (!caps_.rit) return;
                    if (auto lines = q("j")) {
                        auto hz = static_cast<long>(number(field(*lines, "RIT")));
                        long mag = std::labs(hz);
                        // Magnitude in two BCD pairs, lowest first, then the sign: -150 Hz goes
                        // out as 50 01 01.
                        reply({0x21, 0x00, toBcd(static_cast<int>(mag % 100)), toBcd(static_cast<int>(mag / 100 % 100)),
                               static_cast<std::uint8_t>(hz < 0)});
                    }
                    return;
                }
                if (data.size() < 4) return;
                int offset = bcd(data[1]) + 100 * bcd(data[2]);
                set(fmt::format("J {}", data[3] != 0 ? -offset : offset));
                return ok();
            }
            if (data[0] == 0x01) {
                if (query) {
                    if (!caps_.getFunc.contains("RIT")) return;
                    if (auto lines = q("u RIT")) reply({0x21, 0x01, static_cast<std::uint8_t>(field(*lines, "") == "1")});
                    return;
                }
                set(fmt::format("U RIT {}", data[1] & 1));
                return ok();
            }
            return;
        default:
            return;  // not covered: no reply, as a radio that ignores it
    }
}

// Sets the level when a value is present, else queries it. Bytes 01 28 are 128: a plain level is
// sent as 128 / 255 = 0.502, while KEYSPD gets 6 + 0.502 * 42, rounded to 27. Reading 27 back
// gives 21 / 42 * 255 = 127.5, rounded to 128.
void HamlibPort::level(std::uint8_t sub, const Bytes& value) {
    auto it = kLevels.find(sub);
    if (it == kLevels.end()) return;
    const LevelDef& l = it->second;
    const bool ranged = l.min != 0 || l.max != 0;
    if (!value.empty()) {
        int c = 100 * bcd(value[0]) + (value.size() > 1 ? bcd(value[1]) : 0);
        if (ranged) set(fmt::format("L {} {}", l.name, roundAway(l.min + c / 255.0 * (l.max - l.min))));
        else set(fmt::format("L {} {:.3f}", l.name, c / 255.0));
        return ok();
    }
    if (!canGetLevel(l.name)) return;
    auto lines = q(std::string("l ") + l.name);
    if (!lines) return;
    double v = number(field(*lines, ""));
    int n = clamp255(roundAway(ranged ? (v - l.min) / (l.max - l.min) * 255 : v * 255));
    reply({0x14, sub, toBcd(n / 100), toBcd(n % 100)});
}

void HamlibPort::meter(std::uint8_t sub) {
    auto it = kMeters.find(sub);
    if (it == kMeters.end() || !canGetLevel(it->second)) return;
    const std::string name = it->second;
    // The closure runs before cachedReply returns, so capturing locals by reference holds.
    cachedReply("l" + name, kMeterTtl, [&]() -> std::optional<Payload> {
        auto lines = q("l " + name);
        if (!lines) return std::nullopt;
        double v = number(field(*lines, ""));
        int n = name == "STRENGTH" ? strengthToMeter(v) : name == "SWR" ? swrToMeter(v) : clamp255(roundAway(v * 255));
        return Payload{0x15, sub, toBcd(n / 100), toBcd(n % 100)};
    });
}

void HamlibPort::function(std::uint8_t sub, const Bytes& value) {
    const bool query = value.empty();
    if (sub == 0x02) {  // preamplifier
        if (!query) {
            int db = 0;
            if (value[0] != 0) {
                // Position 1 is the first listed gain, and positions past the end use the last
                // one. With no list, 10 dB is sent.
                if (caps_.preamp.empty()) db = 10;
                else db = caps_.preamp[std::min<std::size_t>(value[0] - 1u, caps_.preamp.size() - 1)];
            }
            set(fmt::format("L PREAMP {}", db));
            return ok();
        }
        if (!canGetLevel("PREAMP")) return;
        auto lines = q("l PREAMP");
        if (!lines) return;
        int a = static_cast<int>(number(field(*lines, "")));
        int pos = 0;
        // Picks the last listed gain not above the reading, which relies on the list rising. With
        // 10 and 20 dB listed, 20 gives position 2 and 10 gives 1.
        for (std::size_t i = 0; i < caps_.preamp.size(); ++i)
            if (caps_.preamp[i] <= a) pos = static_cast<int>(i) + 1;
        // A positive gain below the listed ones, or with no list at all, still shows as on.
        if (pos == 0 && a > 0) pos = 1;
        return reply({0x16, 0x02, static_cast<std::uint8_t>(pos)});
    }
    if (sub == 0x12) {  // AGC
        if (!query) {
            // CI-V and Hamlib number the AGC speeds differently: 1, 2 and 3 become 2, 5 and 3, and
            // other values send 0.
            int v = value[0] == 1 ? 2 : value[0] == 2 ? 5 : value[0] == 3 ? 3 : 0;
            set(fmt::format("L AGC {}", v));
            return ok();
        }
        if (!canGetLevel("AGC")) return;
        auto lines = q("l AGC");
        if (!lines) return;
        int a = static_cast<int>(number(field(*lines, "")));
        // Several Hamlib settings fold into one CI-V speed, and a value outside 1 to 6 reads as 2.
        std::uint8_t v = (a == 1 || a == 2) ? 1 : (a == 5 || a == 6) ? 2 : (a == 3 || a == 4) ? 3 : 2;
        return reply({0x16, 0x12, v});
    }
    auto it = kFuncs.find(sub);
    if (it == kFuncs.end()) return;
    if (!query) {
        set(fmt::format("U {} {}", it->second, value[0] & 1));
        return ok();
    }
    if (!canGetFunc(it->second)) return;
    if (auto lines = q(std::string("u ") + it->second))
        reply({0x16, sub, static_cast<std::uint8_t>(field(*lines, "") == "1")});
}

}  // namespace kvn
