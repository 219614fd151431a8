/*
 * Runs rigctld as a child process and exchanges text commands with it over loopback TCP. start()
 * builds the command line, launches the daemon and dials until it accepts; exchange() then sends
 * one command at a time under mu_ and collects lines up to the result code. A waiter thread closes
 * a shared signal when the process ends, and start(), stop() and the destructor watch that signal.
 * Separate parsers turn Hamlib's capability dump and model listing into structures.
 */
#include "common/text.hpp"
#include "cat/rigctld.hpp"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

#include "host/log.hpp"
#include "radio/ports.hpp"

namespace kvn {

namespace {

constexpr std::size_t kLogLimit = 65536;
constexpr auto kStartLimit = std::chrono::seconds(8);
constexpr auto kDialLimit = std::chrono::milliseconds(500);
constexpr auto kDialPause = std::chrono::milliseconds(150);
constexpr auto kResyncLimit = std::chrono::seconds(1);
constexpr auto kStopWait = std::chrono::milliseconds(400);




std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

std::filesystem::path hamlibDir() {
    if (auto dir = platform::getEnv("KVN_HAMLIB"); !dir.empty()) return dir;
    auto exeDir = platform::executableDir();
    return exeDir.empty() ? std::filesystem::path("hamlib") : exeDir / "hamlib";
}

// A copy in hamlibDir() wins over one on the PATH. If neither exists the local path is still
// returned, so that callers can name the expected place in their error message.
std::filesystem::path hamlibBin(const std::string& name) {
#ifdef _WIN32
    auto local = hamlibDir() / (name + ".exe");
#else
    auto local = hamlibDir() / name;
#endif
    std::error_code ec;
    if (std::filesystem::is_regular_file(local, ec)) return local;
    if (auto found = platform::findOnPath(name); !found.empty()) return found;
    return local;
}

// Binding to port 0 lets the system pick a free port; the acceptor releases it on return so that
// the daemon can bind it. If that fails, rigctld's usual port is used.
int freeTCPPort() {
    try {
        asio::io_context io;
        asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        return a.local_endpoint().port();
    } catch (const std::exception&) {
        return 4532;
    }
}

std::string rigErr(int code) {
    switch (code) {
        case -1: return "parametro non valido";
        case -2: return "configurazione non valida";
        case -3: return "memoria esaurita";
        case -4: return "funzione non disponibile su questa radio";
        case -5: return "nessuna risposta dalla radio (timeout)";
        case -6: return "errore di comunicazione";
        case -7: return "errore interno";
        case -8: return "errore di protocollo";
        case -9: return "comando rifiutato dalla radio";
        case -10: return "risposta troppo lunga";
        case -11: return "funzione non disponibile su questa radio";
        case -12: return "VFO non disponibile";
        case -13: return "dominio non valido";
        default: return fmt::format("codice {}", code);
    }
}

// Names are compared without regard to case, and a named key that is not found gives an empty
// string. An empty key takes the last line instead: both "Frequency: 14074000" and a bare
// "14074000" give "14074000".
std::string field(const std::vector<std::string>& lines, const std::string& key) {
    for (auto& l : lines) {
        auto c = l.find(':');
        if (c != std::string::npos && lower(trim(l.substr(0, c))) == lower(key)) return trim(l.substr(c + 1));
    }
    if (!key.empty() || lines.empty()) return "";
    const std::string& last = lines.back();
    auto c = last.find(':');
    return trim(c == std::string::npos ? last : last.substr(c + 1));
}

RigCaps parseCaps(const std::vector<std::string>& lines) {
    static const std::regex range(R"(^\s*\d+ Hz - (\d+) Hz\s*$)");
    RigCaps caps;
    auto addSet = [](std::set<std::string>& set, const std::string& value) {
        for (auto w : words(value)) {
            // Cuts the range details off a level name, so "AF(0..1)" is stored as "AF".
            auto paren = w.find('(');
            if (paren != std::string::npos && paren > 0) w.resize(paren);
            set.insert(upper(w));
        }
    };
    auto steps = [](const std::string& value) {
        std::vector<int> out;
        for (auto w : words(value)) {
            if (w.size() >= 2 && lower(w.substr(w.size() - 2)) == "db") w.resize(w.size() - 2);
            // "10dB" has become "10" here, while a word such as "None" is skipped. The limit of
            // six digits keeps stoi from overflowing.
            if (w.empty() || w.size() > 6 || !std::all_of(w.begin(), w.end(), ::isdigit)) continue;
            if (int v = std::stoi(w); v > 0) out.push_back(v);
        }
        return out;
    };
    for (auto& l : lines) {
        std::smatch m;
        if (std::regex_match(l, m, range)) {
            // Only the upper end of a range counts, and the highest one below 14 GHz is kept.
            // Numbers of 18 digits or more become 0, so stoll cannot throw.
            long long hz = m[1].length() < 18 ? std::stoll(m[1]) : 0;
            if (hz > caps.maxHz && hz < 14'000'000'000LL) caps.maxHz = hz;
            continue;
        }
        auto c = l.find(':');
        if (c == std::string::npos) continue;
        std::string key = trim(l.substr(0, c)), value = trim(l.substr(c + 1));
        if (key == "Mode list") addSet(caps.modes, value);
        else if (key == "Get level") addSet(caps.getLevel, value);
        else if (key == "Get functions") addSet(caps.getFunc, value);
        else if (key == "Preamp") caps.preamp = steps(value);
        else if (key == "Attenuator") caps.att = steps(value);
        else if (key == "Can get RIT") caps.rit = !value.empty() && (value[0] == 'Y' || value[0] == 'E');
    }
    return caps;
}

std::vector<std::string> rigctldArgs(const HamlibConfig& cfg, const std::string& port, int tcpPort) {
    // COM10 and up need the device path form on Windows.
    std::string radioPort = upper(port).starts_with("COM") && portNum(port) > 9 ? "\\\\.\\" + port : port;
    std::vector<std::string> args = {"-m", std::to_string(cfg.model), "-r", radioPort,
                                     "-T", "127.0.0.1",               "-t", std::to_string(tcpPort)};
    if (cfg.baud > 0) args.insert(args.end(), {"-s", std::to_string(cfg.baud)});
    std::string ptt = upper(cfg.ptt);
    if (ptt == "DTR" || ptt == "RTS") {
        // Without a separate PTT port the line is keyed on the radio port, in its device path form
        // where that applies.
        std::string keying = !cfg.pttPort.empty() && upper(cfg.pttPort) != upper(port) ? cfg.pttPort : radioPort;
        args.insert(args.end(), {"-P", ptt, "-p", keying});
    } else if (ptt == "NONE") {
        args.insert(args.end(), {"-P", "NONE"});
    }
    if (std::string extra = trim(cfg.extra); !extra.empty()) args.push_back("--set-conf=" + extra);
    return args;
}

Result<std::unique_ptr<Rigctld>> Rigctld::start(const std::string& port, const HamlibConfig& cfg) {
    const auto bin = hamlibBin("rigctld");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(bin, ec))
        return fail(fmt::format("rigctld non trovato: la cartella «hamlib» deve stare accanto a Korvane.exe ({})",
                                bin.string()));
    const int tcpPort = freeTCPPort();
    const auto args = rigctldArgs(cfg, port, tcpPort);
    std::string joined;
    for (auto& a : args) joined += (joined.empty() ? "" : " ") + a;
    logger().info("Hamlib: {} {}", bin.filename().string(), joined);

    std::unique_ptr<Rigctld> rig(new Rigctld());
    Rigctld* self = rig.get();
    // The callback keeps a raw pointer, which stays valid while the unique_ptr is moved to the
    // caller because the object itself does not move.
    auto child = platform::startProcess(bin, args, {hamlibDir(), [self](std::string_view t) { self->collect(t); }});
    if (!child) return fail(fmt::format("avvio di rigctld non riuscito: {}", child.error().msg));
    rig->cmd_ = std::move(*child);
    rig->waiter_ = std::thread([proc = rig->cmd_.get(), dead = rig->dead_] {
        proc->wait();
        dead->close();
    });

    const auto deadline = LineConn::Clock::now() + kStartLimit;
    // The daemon needs time to open its port, so failed dials are expected at first. If the
    // process has already ended, the loop stops early and reports its last output instead of
    // waiting out the 8 seconds.
    while (!rig->conn_.connect(tcpPort, kDialLimit)) {
        if (rig->dead_->isClosed()) return fail(fmt::format("rigctld si è chiuso: {}", rig->lastLog()));
        if (LineConn::Clock::now() > deadline) {
            rig->stop();
            return fail("rigctld non risponde");
        }
        std::this_thread::sleep_for(kDialPause);
    }
    return rig;
}

Rigctld::~Rigctld() {
    // This has to come first, because the waiter thread ends only once the process has.
    stop();
    if (waiter_.joinable()) {
        if (!dead_->waitFor(std::chrono::seconds(2))) waiter_.detach();
        else waiter_.join();
    }
}

void Rigctld::collect(std::string_view text) {
    std::lock_guard lock(lmu_);
    // The log is dropped whole once it exceeds the limit, so lastLog() may briefly have fewer than
    // three lines. It has its own mutex because output can arrive while an exchange holds mu_.
    if (logb_.size() > kLogLimit) logb_.clear();
    logb_.append(text);
}

std::string Rigctld::lastLog() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(lmu_);
        std::istringstream in(trim(logb_));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    std::string out;
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        out += (out.empty() ? "" : " · ") + lines[i];
    out = trim(out);
    return out.empty() ? "nessun messaggio" : out;
}

RigReply Rigctld::exchange(const std::string& cmd, std::chrono::milliseconds limit) {
    std::lock_guard lock(mu_);
    if (!conn_.isOpen() && conn_.port() == 0) return {{}, -1, "non collegato"};
    const auto deadline = LineConn::Clock::now() + limit;
    // The leading + selects extended responses, which end with an RPRT line; the loop below relies
    // on it to know when a reply is complete.
    if (auto w = conn_.write("+" + cmd + "\n", deadline); !w) return {{}, -1, w.error().msg};
    RigReply reply;
    bool first = true;
    for (;;) {
        auto line = conn_.readLine(deadline);
        if (!line) {
            // A late reply left on the old connection would be read as the answer to the next
            // command, so the connection is replaced.
            resync();
            return {std::move(reply.lines), -1, line.error().msg};
        }
        if (line->starts_with("RPRT ")) {
            std::string code = trim(line->substr(5));
            reply.code = std::atoi(code.c_str());
            if (reply.code != 0) reply.error = "errore Hamlib";
            return reply;
        }
        // The daemon first echoes the command ("get_freq:").
        bool echo = first && !line->empty() && [&] {
            auto w = words(*line);
            return !w.empty() && w[0].back() == ':';
        }();
        // Just the first line can be the echo. Later lines such as "Frequency: 14074000" have the
        // same shape but are data.
        first = false;
        if (!echo) reply.lines.push_back(*line);
    }
}

void Rigctld::resync() {
    int port = conn_.port();
    conn_.close();
    (void)conn_.connect(port, kResyncLimit);
}

// Waits for a running exchange to release mu_. A repeated call, as from the destructor after a
// failed start, does nothing once the connection is closed and dead_ is set.
void Rigctld::stop() {
    {
        std::lock_guard lock(mu_);
        if (conn_.isOpen()) {
            (void)conn_.write("q\n", LineConn::Clock::now() + std::chrono::milliseconds(200));
            conn_.close();
        }
    }
    if (cmd_ && !dead_->waitFor(kStopWait)) cmd_->kill();
}

std::vector<HamlibModel> parseModelList(const std::string& listing) {
    // Columns are split at two or more spaces, so names may contain single ones: "3073  Maker One
    // Model X  1.0  Stable" gives 3073, "Maker One", "Model X" and "Stable". The fourth column is
    // matched but not kept.
    static const std::regex row(
        R"(^\s*(\d+)\s+(.+?)\s{2,}(.+?)\s{2,}(\S+)\s+(Stable|Beta|Alpha|Untested|New|Buggy)\b)");
    std::vector<HamlibModel> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // Header lines do not match, and ids longer than nine digits are skipped because stoi
        // could overflow.
        if (!std::regex_search(line, m, row) || m[1].length() > 9) continue;
        int id = std::stoi(m[1]);
        if (id <= 1 || id == 2 || id == 4 || id == 5 || id == 6) continue;
        out.push_back({id, trim(m[2].str()), trim(m[3].str()), m[5]});
    }
    std::stable_sort(out.begin(), out.end(), [](const HamlibModel& a, const HamlibModel& b) {
        std::string ma = lower(a.mfg), mb = lower(b.mfg);
        return ma != mb ? ma < mb : lower(a.model) < lower(b.model);
    });
    return out;
}

const HamlibModels& loadHamlibModels() {
    // The initializer runs once, and its result is kept even when the listing failed, so a later
    // call returns the same error without starting rigctl again.
    static const HamlibModels models = [] {
        HamlibModels m;
        auto bin = hamlibBin("rigctl");
        auto listing = platform::runCapture(bin, {"-l"});
        if (!listing) {
            m.error = fmt::format("Hamlib non trovato ({}): {}", bin.string(), listing.error().msg);
            return m;
        }
        m.models = parseModelList(*listing);
        if (auto v = platform::runCapture(bin, {"--version"})) {
            m.version = trim(*v);
            std::smatch match;
            // Keeps the word Hamlib and the word after it; output without that pattern is stored
            // whole.
            if (std::regex_search(m.version, match, std::regex(R"(Hamlib\s+\S+)"))) m.version = match[0];
        }
        return m;
    }();
    return models;
}

}  // namespace kvn
