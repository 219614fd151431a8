/*
 * Turns a connect or power request into a session that answers. radioConnect closes the old link,
 * then hands over to Hamlib, to the network path, or to three serial phases: a preferred port with
 * a wake-up, a scan of ports and speeds, and a last wake-up. Each attempt opens a session whose
 * loops are not running, so the probe has the port to itself, and only a session with an answering
 * radio goes to makeCurrent. radioPower works apart from this: it queues on the current session,
 * or briefly opens a port just to send the wake-up.
 */
#include "common/text.hpp"
#include "radio/connect.hpp"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "cat/hamlib_connect.hpp"
#include "cat/yaesu_port.hpp"
#include "host/log.hpp"
#include "platform/serial.hpp"
#include "radio/models.hpp"

namespace kvn {

namespace {

constexpr const char* kLastPortFile = "ultima-porta.txt";
constexpr int kPowerOnProbes = 12;
constexpr auto kPowerOnWait = std::chrono::milliseconds(700);



bool isAuto(const std::string& port) { return port.empty() || port == "auto"; }

// The address the user typed, when it is one.
std::optional<std::uint8_t> parseAddr(const std::string& text) {
    std::string t = trim(text);
    // Two characters at most, so the value fits a byte: "94" gives 0x94, while "0x94" and "94h"
    // count as no address and leave the model's own list in use.
    if (t.empty() || t == "auto" || t.size() > 2) return std::nullopt;
    // Checked first because std::stoi throws on text that has no digits.
    if (!std::all_of(t.begin(), t.end(), ::isxdigit)) return std::nullopt;
    return static_cast<std::uint8_t>(std::stoi(t, nullptr, 16));
}

std::string addrNote(const RadioInfo& model, std::uint8_t addr) {
    if (model.yaesu) return " (CAT Yaesu)";
    if (model.hamlib) return " (Hamlib)";
    return fmt::format(", indirizzo CI-V {:02X}h", addr);
}

// A probed session and the address that answered, before the address is stored in the session.
struct Found {
    std::shared_ptr<Session> session;
    std::uint8_t addr;
};

// Writes the wake-up sequence, then probes up to 12 times 700 ms apart.
int wakeAndProbe(Session& s, int baud, const std::vector<std::uint8_t>& addrs) {
    (void)s.port().write(wakeUpSequence(baud, addrs));
    // The write result is ignored, since a failed write shows up as probes without an answer.
    // Sleeping comes before each probe, so a silent radio costs at least 12 × 700 ms = 8.4 s.
    for (int i = 0; i < kPowerOnProbes; ++i) {
        std::this_thread::sleep_for(kPowerOnWait);
        // Zero counts as found: 0x00 is one of the addresses in the model table, and only a
        // negative result means silence.
        if (int a = findRadio(s, addrs); a >= 0) return a;
    }
    return -1;
}

// Which step found the radio; it selects the status wording and whether the reply has "poweredOn".
enum class Phase { preferred, scan, powerOn };

// Common end of the serial phases. The caller must already have had an answer on this session at
// this speed.
nlohmann::ordered_json succeed(RadioLink& link, const RadioInfo& model, Found f, int baud, Phase phase,
                               bool poweredOn) {
    const std::string port = f.session->name;
    // Set before makeCurrent, because from then on other threads can read the address through
    // state() and radioPower.
    f.session->addr = f.addr;
    link.makeCurrent(f.session);
    // Remembered so that the next automatic connect can begin with this port. The network path
    // does not come through here, so it leaves the remembered serial port alone.
    saveLastPort(link, port);
    link.status(fmt::format("{} {} su {} a {} baud{}", model.name,
                            phase == Phase::powerOn ? "accesa e trovata" : "trovata", port, baud,
                            addrNote(model, f.addr)));
    link.sendState();
    nlohmann::ordered_json reply{{"ok", true}, {"port", port}, {"baud", baud}, {"addr", fmt::format("{:02X}", f.addr)}};
    // A scan reply omits the field; the other two phases report whether a wake-up was needed.
    if (phase != Phase::scan) reply["poweredOn"] = poweredOn;
    return reply;
}

constexpr int kLanProbes = 15;
constexpr auto kLanProbeWait = std::chrono::seconds(1);

// Network counterpart of the serial phases: one session, one probe, then a wake-up with up to 15
// probes a second apart. The 115200 here sizes the wake-up sequence and fills the reply.
Result<nlohmann::ordered_json> lanRadioConnect(RadioLink& link, const std::vector<std::uint8_t>& addrs) {
    const auto cfg = link.lanConfig();
    link.status(fmt::format("Collegamento in rete a {}…", cfg.host));
    auto s = openSession(link, "LAN", 115200);
    if (!s) return fail(s.error().msg);
    int a = findRadio(**s, addrs);
    // Recorded now, because the loop below overwrites the probe result.
    const bool poweredOn = a < 0;
    if (a < 0) {
        link.status("La radio non risponde: provo ad accenderla dalla rete…");
        (void)(*s)->port().write(wakeUpSequence(115200, addrs));
        for (int i = 0; i < kLanProbes && a < 0; ++i) {
            std::this_thread::sleep_for(kLanProbeWait);
            a = findRadio(**s, addrs);
        }
    }
    if (a < 0) return fail("collegato al server della radio, ma la radio non risponde ai comandi CI-V");
    (*s)->addr = static_cast<std::uint8_t>(a);
    // The network session may have been dropped since the probe, so its radio name is read only if
    // it is still there.
    auto lan = link.lanCurrent();
    const std::string radio = lan ? lan->radioName : "";
    link.makeCurrent(*s);
    link.status(fmt::format("Collegato in rete a {} ({}), indirizzo CI-V {:02X}h", radio, cfg.host, a));
    link.sendState();
    // This "port" is a display text with the host, whereas the session itself is named "LAN",
    // which is what state() reports.
    return nlohmann::ordered_json{{"ok", true},          {"port", "rete · " + cfg.host}, {"baud", 115200},
                                  {"addr", fmt::format("{:02X}", a)}, {"poweredOn", poweredOn}, {"lan", true},
                                  {"radio", radio}};
}

}  // namespace

Result<std::unique_ptr<SerialPort>> openLanPort(RadioLink& link) {
    // The old network session is closed and forgotten before a new one is opened; dropLan clears
    // the slot only if it still holds that same session.
    if (auto old = link.lanCurrent()) {
        old->close();
        link.dropLan(old.get());
    }
    // The callback keeps a reference to the link, so the link must outlive the network session.
    auto session = lan::LanSession::connect(link.lanConfig(), [&link] {
        link.close("La radio ha chiuso il collegamento di rete");
    });
    if (!session) return std::unexpected(session.error());
    link.setLanCurrent(*session);
    // The raw pointer serves only as an identity for dropLan and is not dereferenced there. A late
    // callback from an old port therefore cannot clear a newer session.
    lan::LanSession* raw = session->get();
    return std::make_unique<lan::LanPort>(*session, [&link, raw] { link.dropLan(raw); });
}

PortResult<std::shared_ptr<Session>> openSession(RadioLink& link, const std::string& port, int baud) {
    // "LAN" is a reserved name that skips the serial layer and the Yaesu adapter; baud is merely
    // recorded in the session.
    if (port == "LAN") {
        auto lanPort = openLanPort(link);
        if (!lanPort) return std::unexpected(PortError{lanPort.error().msg});
        return std::make_shared<Session>(std::move(*lanPort), "LAN", baud);
    }
    auto p = platform::openSerial(port, baud);
    if (!p) return std::unexpected(p.error());
    return std::make_shared<Session>(radioTransport(link, std::move(*p)), port, baud);
}

std::unique_ptr<SerialPort> radioTransport(RadioLink& link, std::unique_ptr<SerialPort> port) {
    const RadioInfo& model = radioInfo(link.model());
    if (!model.yaesu) return port;
    // The adapter takes over the port and the model's first address, for example 0xF9 for the
    // FT-991. Its status callback refers to the link, which must outlive it.
    return std::make_unique<YaesuPort>(std::move(port), model.addrs.front(), model,
                                       [&link](const std::string& m) { link.status(m); });
}

void saveLastPort(const RadioLink& link, const std::string& name) {
    std::ofstream(link.dataDir / kLastPortFile, std::ios::binary | std::ios::trunc) << name;
}

// A missing or unreadable file gives an empty string, which callers take as no remembered port.
std::string loadLastPort(const RadioLink& link) {
    std::ifstream in(link.dataDir / kLastPortFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return trim(ss.str());
}

// A named port is returned as it stands, even if it is not listed. Otherwise the remembered port
// comes first, then the best-ranked port flagged as a CI-V port.
std::string powerPort(const RadioLink& link, const std::string& requested, const std::vector<PortInfo>& candidates) {
    if (!isAuto(requested)) return requested;
    const std::string last = loadLastPort(link);
    // A remembered port counts only while it is among the candidates, so an unplugged one is
    // passed over.
    if (!last.empty() &&
        std::any_of(candidates.begin(), candidates.end(), [&](const PortInfo& p) { return p.port == last; }))
        return last;
    for (auto& p : listPorts())
        if (p.icom) return p.port;
    return "";
}

std::vector<PortInfo> candidatePorts(RadioLink& link, const std::string& requested, const std::vector<PortInfo>& listed) {
    const RadioInfo& model = radioInfo(link.model());
    std::vector<PortInfo> out;
    if (isAuto(requested)) {
        if (model.yaesu) {
            // The CAT port of Yaesu's dual bridge is the "Enhanced" one.
            for (bool enhanced : {true, false})
                for (auto& p : listed)
                    if ((upper(p.name).find("ENHANCED") != std::string::npos) == enhanced) out.push_back(p);
            return out;
        }
        // Keeps the top-ranked port and every flagged one: scores 120, 50 and 10 leave the first
        // two.
        for (std::size_t i = 0; i < listed.size(); ++i)
            if (i == 0 || listed[i].icom) out.push_back(listed[i]);
        // A single survivor is too thin a choice, so the whole list is used: scores 10, 10 and 0
        // keep just the first above, and all three are tried.
        if (out.size() <= 1) out = listed;
        return out;
    }

    auto named = portByName(listed, requested);
    // A name that is not listed still becomes a candidate, so a path the system does not enumerate
    // can be opened.
    out.push_back(named.value_or(PortInfo{requested, requested}));
    const std::string name = upper(out.front().name);
    auto b = name.find("PORT B");
    // The sibling search needs a listed friendly name, and it does not apply to Yaesu models.
    if (model.yaesu || !named || b == std::string::npos) return out;
    // The radio's second port was chosen: its CI-V port is the sibling A.
    const std::string prefix = name.substr(0, b);
    // The text before "PORT B" ties the pair together: "IC-7610 PORT B (COM6)" gives the prefix
    // "IC-7610 ", which "IC-7610 PORT A (COM5)" shares. The chosen port stays in the list as
    // second candidate.
    for (auto& p : listed) {
        const std::string n = upper(p.name);
        if (upper(p.port) != upper(requested) && n.starts_with(prefix) && n.find("PORT A") != std::string::npos) {
            link.status(fmt::format("{} è la porta B della radio: uso la porta A (CI-V) {}", requested, p.port));
            return {p, out.front()};
        }
    }
    return out;
}

Result<nlohmann::ordered_json> radioConnect(RadioLink& link, const std::string& port, int baud,
                                            const std::string& addrText) {
    // Taken before the close, so a second request waits here and cannot end a session that is
    // still being set up.
    std::lock_guard connecting(link.connMu);
    // The old session goes first, since it may hold the very port to be opened. A connect that
    // then fails leaves the link disconnected.
    link.close("");
    const RadioInfo& model = radioInfo(link.model());
    if (model.hamlib) return hamlibConnect(link, port);

    std::vector<std::uint8_t> addrs = model.addrs;
    // A typed address replaces the whole list. Yaesu models ignore it, because their adapter is
    // built with the model's own address.
    if (auto a = parseAddr(addrText); a && !model.yaesu) addrs = {*a};

    if (port == "LAN") {
        if (!model.lan) return fail(fmt::format("la {} non ha il collegamento in rete: usa il cavo USB", model.name));
        return lanRadioConnect(link, addrs);
    }

    const auto listed = listPorts();
    const auto candidates = candidatePorts(link, port, listed);
    if (candidates.empty()) return fail("nessuna porta COM trovata: collega il cavo USB della radio");

    std::vector<int> speeds;
    // The requested speed leads and is not repeated: 19200 on an IC-7300 gives 19200, 115200,
    // 9600, 38400, 57600, 4800.
    if (baud > 0) speeds.push_back(baud);
    for (int b : model.bauds)
        if (std::find(speeds.begin(), speeds.end(), b) == speeds.end()) speeds.push_back(b);
    const int firstSpeed = baud > 0 ? baud : model.bauds.front();

    // Phase 1: the named port, or the one that worked last time.
    std::string preferred = powerPort(link, port, candidates);
    // In automatic mode this phase runs only for the remembered port. A port that is merely
    // flagged waits for the scan, so the long wake-up is not spent on a guess.
    if (!preferred.empty() && (!isAuto(port) || preferred == loadLastPort(link))) {
        // If the port does not open, control falls through to the scan, which records the error.
        if (auto s = openSession(link, preferred, firstSpeed)) {
            int a = findRadio(**s, addrs);
            bool poweredOn = a < 0;
            if (a < 0) {
                link.status(fmt::format("La radio non risponde su {}: provo ad accenderla…", preferred));
                a = wakeAndProbe(**s, firstSpeed, addrs);
            }
            if (a >= 0)
                return succeed(link, model, {*s, static_cast<std::uint8_t>(a)}, firstSpeed, Phase::preferred, poweredOn);
        }
    }

    // Phase 2: every candidate at every speed.
    std::vector<std::string> busy;
    std::optional<PortError> lastOpenError;
    for (auto& c : candidates) {
        for (int speed : speeds) {
            link.status(fmt::format("Ricerca radio su {} a {} baud…", c.port, speed));
            auto s = openSession(link, c.port, speed);
            if (!s) {
                lastOpenError = s.error();
                if (platform::isBusy(s.error())) busy.push_back(c.port);
                // A port that fails to open is not retried at other speeds. This also puts each
                // candidate in the busy list at most once, which the count comparison after the
                // phases relies on.
                break;
            }
            if (int a = findRadio(**s, addrs); a >= 0)
                return succeed(link, model, {*s, static_cast<std::uint8_t>(a)}, speed, Phase::scan, false);
        }
    }

    // Phase 3: perhaps the radio is off.
    std::string powerOn = powerPort(link, port, candidates);
    if (!powerOn.empty()) {
        link.status(fmt::format("La radio non risponde: provo ad accenderla da {}…", powerOn));
        // Only the first speed is used here, as each wake-up already takes seconds.
        if (auto s = openSession(link, powerOn, firstSpeed)) {
            if (int a = wakeAndProbe(**s, firstSpeed, addrs); a >= 0)
                return succeed(link, model, {*s, static_cast<std::uint8_t>(a)}, firstSpeed, Phase::powerOn, true);
        }
    }

    // Blames another program only when every candidate was busy; if one of two ports opened and
    // stayed silent, the advice on radio settings is more useful.
    if (!busy.empty() && busy.size() == candidates.size()) {
        std::string names;
        for (auto& b : busy) names += (names.empty() ? "" : ", ") + b;
        return fail(fmt::format("la porta {} è già usata da un altro programma (WSJT-X, fldigi, log…): chiudilo e riprova", names));
    }
    // With several candidates the last open error could belong to any of them, so it is shown only
    // when there was one.
    if (lastOpenError && candidates.size() == 1)
        return fail(fmt::format("impossibile aprire {}: {}", candidates.front().port, lastOpenError->msg));
    if (model.yaesu)
        return fail(fmt::format(
            "la {} non risponde su nessuna porta e velocità: usa la porta «Enhanced COM» del cavo USB e controlla nel "
            "menu della radio CAT RATE (consigliato 38400) e CAT RTS = OFF",
            model.name));
    if (link.model() == "ic7300")
        return fail(
            "la radio non risponde su nessuna porta e velocità: controlla MENU › SET › Connectors › CI-V (CI-V USB "
            "Port = Unlink from [REMOTE], CI-V USB Echo Back = OFF)");
    // Shows the model's default address, for example 98h for the IC-7610.
    return fail(fmt::format(
        "l'{} non risponde su nessuna porta e velocità: controlla MENU › SET › Connectors › CI-V (CI-V Address "
        "{:02X}h, CI-V USB Port = Unlink from [REMOTE], CI-V USB Echo Back = OFF)",
        model.name, model.addrs.front()));
}

// With a session, success means the command was queued, not that the radio obeyed. Without one,
// only switching on is possible.
Result<void> radioPower(RadioLink& link, bool on, const std::string& port, int baud) {
    const RadioInfo& model = radioInfo(link.model());
    if (auto s = link.current()) {
        Bytes item;
        if (on) {
            // The run of preamble bytes depends on the session's speed. With address 0x00 it is
            // sent alone, without a power-on frame after it.
            item.assign(wakeUpLength(s->baud), kPreamble);
            if (s->addr != 0x00) {
                auto f = civFrame(s->addr, {0x18, 0x01});
                item.insert(item.end(), f.begin(), f.end());
            }
        } else {
            item = civFrame(s->addr, {0x18, 0x00});
        }
        // Preamble and frame travel as one queue item, so no other queued frame can come between
        // them.
        if (!s->txq.tryPush(std::move(item))) return fail("coda di invio piena");
        return {};
    }
    if (!on) return fail("radio non connessa");
    if (model.hamlib) return fail("con Hamlib la radio si accende dal pulsante dopo il collegamento, se il modello lo permette");

    const int speed = baud >= 1 ? baud : model.bauds.front();
    std::string p = isAuto(port) ? "" : port;
    // Unlike powerPort, this does not consult the remembered port: it takes the first flagged one,
    // which ranking makes the best scored.
    if (p.empty())
        for (auto& info : listPorts())
            if (info.icom) {
                p = info.port;
                break;
            }
    if (p.empty()) return fail("nessuna porta della radio trovata");
    auto opened = platform::openSerial(p, speed);
    if (!opened) return fail(opened.error().msg);
    auto transport = radioTransport(link, std::move(*opened));
    auto written = transport->write(wakeUpSequence(speed, model.addrs));
    // Leaves time between the write and the close, which could otherwise cut off bytes still on
    // their way out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    transport->close();
    // Checked after the close, so the port is released whether or not the write worked.
    if (!written) return fail(written.error().msg);
    return {};
}

}  // namespace kvn
