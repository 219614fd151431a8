/*
 * Translates CI-V frames into semicolon-terminated CAT text commands, and the radio's answers back
 * into CI-V replies. write() feeds bytes to io_, which hands each command to handle(); the replies
 * leave through read(). A reader thread cuts the incoming stream into answers and queues them in
 * resp_, where cat() looks for the one that matches its query. write() holds mu_ for the whole
 * translation, so failure counts, skipped queries and the clarifier offset are used by one caller
 * at a time. close() sets a signal that the reader, read() and a waiting cat() check.
 */
#include "cat/yaesu_port.hpp"

#include <spdlog/fmt/fmt.h>

#include <algorithm>

namespace kvn {

namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerWait = 350ms;
constexpr auto kSetPause = 15ms;
constexpr auto kPowerOnPause = 1200ms;
constexpr std::size_t kMaxAnswer = 256;
constexpr int kSilentHint = 8;

// These queries are never put on the skip list, however often they fail. The text must equal what
// is passed to cat(), semicolon included.
const char* const kCore[] = {"FA;", "MD0;", "SM0;", "TX;", "ID;"};

// Prefixes without a semicolon, because function() appends either the semicolon for a query or a
// digit for a setting. The meter table below holds complete queries instead.
const std::map<std::uint8_t, const char*> kFuncs = {
    {0x22, "NB0"}, {0x40, "NR0"}, {0x41, "BC0"}, {0x44, "PR0"}, {0x46, "VX"}, {0x47, "BI"}, {0x50, "LK"},
};

const std::map<std::uint8_t, const char*> kMeters = {
    {0x02, "SM0;"}, {0x11, "RM5;"}, {0x12, "RM6;"}, {0x13, "RM4;"}, {0x14, "RM3;"}, {0x16, "RM7;"},
};

// Integer arithmetic throughout, divisions truncating toward zero.
struct LevelRow {
    const char* query;
    const char* setPrefix;
    // Width of the value, used both to parse an answer and to zero-pad a setting.
    int digits;
    // The result may fall outside 0-255, for example when the radio reports less than the lowest
    // expected value; level() clamps it.
    int (*toCiv)(int v);
    int (*toRadio)(int c);
};

int percentToCiv(int v) { return v * 255 / 100; }
// Adding 127 rounds to the nearest percent and makes up for the truncation in percentToCiv(): 50
// becomes 127, and (12700 + 127) / 255 gives 50 again.
int civToPercent(int c) { return (c * 100 + 127) / 255; }

// Rows with their own formulas stretch a radio range over 0-255: 1-15 for RL0, 0-60 for KP and
// 6-48 for KS. KS 27 becomes (6885 - 1530) / 42 = 127, and 127 goes back as 5461 / 255 + 6 = 27.
// Settings for PC never go below 5.
const std::map<std::uint8_t, LevelRow> kLevels = {
    {0x01, {"AG0;", "AG0", 3, [](int v) { return v; }, [](int c) { return c; }}},
    {0x02, {"RG0;", "RG0", 3, [](int v) { return v; }, [](int c) { return c; }}},
    {0x03, {"SQ0;", "SQ0", 3, percentToCiv, civToPercent}},
    {0x06, {"RL0;", "RL0", 2, [](int v) { return (v * 255 - 255) / 14; }, [](int c) { return (c * 14 + 127) / 255 + 1; }}},
    {0x09, {"KP;", "KP", 2, [](int v) { return v * 2550 / 600; }, [](int c) { return (c * 600 / 255 + 5) / 10; }}},
    {0x0A, {"PC;", "PC", 3, percentToCiv, [](int c) { return std::max(5, civToPercent(c)); }}},
    {0x0B, {"MG;", "MG", 3, percentToCiv, civToPercent}},
    {0x0C, {"KS;", "KS", 3, [](int v) { return (v * 255 - 1530) / 42; }, [](int c) { return (c * 42 + 127) / 255 + 6; }}},
    {0x0E, {"PL;", "PL", 3, percentToCiv, civToPercent}},
    {0x15, {"ML1;", "ML1", 3, percentToCiv, civToPercent}},
    {0x16, {"VG;", "VG", 3, percentToCiv, civToPercent}},
};

int bcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
// Holds two digits only, 25 becoming 0x25; anything from the hundreds up is dropped, so callers
// put it in a byte of its own.
std::uint8_t toBcd(int n) { return static_cast<std::uint8_t>(((n / 10) % 10) << 4 | (n % 10)); }

// The leading `n` decimal digits of `s`, or -1.
int digitsAt(const std::string& s, std::size_t from, int n) {
    // A short answer or a non-digit within the span gives -1, which callers treat as no reading.
    // digitsAt("0120", 1, 3) gives 120.
    if (s.size() < from + static_cast<std::size_t>(n)) return -1;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        char c = s[from + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// Several radio codes share one CI-V mode, so the way back is not exact: 'B' becomes 05, which
// icomToYaesuMode() turns into '4'. Unknown codes count as USB.
std::pair<std::uint8_t, bool> yaesuModeToIcom(char code) {
    switch (std::toupper(static_cast<unsigned char>(code))) {
        case '1': return {0x00, false};
        case '2': return {0x01, false};
        case '3': return {0x03, false};
        case '4': return {0x05, false};
        case '5': return {0x02, false};
        case '6': return {0x04, false};
        case '7': return {0x07, false};
        case '8': return {0x00, true};
        case '9': return {0x08, false};
        case 'A': return {0x05, true};
        case 'B': return {0x05, false};
        case 'C': return {0x01, true};
        case 'D': return {0x02, false};
        case 'E': return {0x05, false};
        default: return {0x01, false};
    }
}

// The DATA flag matters only for modes 00, 01 and 05; the others ignore it. Unknown modes fall
// back to USB, as in the other direction.
char icomToYaesuMode(std::uint8_t mode, bool data) {
    switch (mode) {
        case 0x00: return data ? '8' : '1';
        case 0x01: return data ? 'C' : '2';
        case 0x02: return '5';
        case 0x03: return '3';
        case 0x04: return '6';
        case 0x05: return data ? 'A' : '4';
        case 0x07: return '7';
        case 0x08: return '9';
        default: return '2';
    }
}

YaesuPort::YaesuPort(std::unique_ptr<SerialPort> sp, std::uint8_t addr, RadioInfo model,
                     std::function<void(const std::string&)> report)
    : sp_(std::move(sp)), addr_(addr), model_(std::move(model)), report_(std::move(report)), io_(addr) {
    // Started in the body, when all members the thread uses have been constructed.
    reader_ = std::thread([this] { readerTask(); });
}

YaesuPort::~YaesuPort() {
    // Has to precede the join, since the reader loops until the port is closed.
    close();
    if (reader_.joinable()) reader_.join();
}

void YaesuPort::readerTask() {
    std::uint8_t buf[512];
    // Lives across reads, so an answer split over two of them is still put together.
    std::string answer;
    while (!closed_.isClosed()) {
        auto n = sp_->read(buf);
        if (!n) {
            close();
            return;
        }
        for (std::size_t i = 0; i < *n; ++i) {
            char c = static_cast<char>(buf[i]);
            if (c == ';') {
                auto b = answer.find_first_not_of(' ');
                if (b != std::string::npos) resp_.tryPush(answer.substr(b, answer.find_last_not_of(' ') - b + 1));
                answer.clear();
            } else if (buf[i] >= 0x20 && buf[i] <= 0x7E) {
                answer.push_back(c);
                // Without a semicolon in sight, noise would otherwise grow this without limit.
                if (answer.size() > kMaxAnswer) answer.clear();
            }
        }
    }
}

PortResult<std::size_t> YaesuPort::read(std::span<std::uint8_t> buf) {
    return io_.read(buf, [&]() -> std::optional<PortError> {
        if (closed_.isClosed()) return errClosed().error();
        return std::nullopt;
    });
}

PortResult<std::size_t> YaesuPort::write(std::span<const std::uint8_t> data) {
    std::lock_guard lock(mu_);
    io_.feed(data, [&](std::uint8_t cmd, const Bytes& d) { handle(cmd, d); });
    // Reports all bytes as written even if the radio refused a command; the caller notices only by
    // a missing CI-V reply.
    return data.size();
}

void YaesuPort::close() {
    // The owner and the reader thread can both get here. The signal is set before the port closes,
    // so a thread woken by the closing already sees it.
    std::call_once(once_, [&] {
        closed_.close();
        sp_->close();
    });
}

// Shows a message once per key. Keys start with "t" for a timeout and "q" for a refusal, so a
// command can cause one of each.
void YaesuPort::tell(const std::string& key, const std::string& msg) {
    if (told_[key]) return;
    told_[key] = true;
    report_(msg);
}

// Sends one command and, if `want` is set, waits for its answer. Without `want` the result is ok
// after a short pause, whether or not the radio accepted the command.
YaesuPort::Answer YaesuPort::cat(const std::string& cmd, bool want) {
    if (want && skip_[cmd]) return {};
    // Leftovers of earlier commands could carry the same prefix and be taken for this answer.
    while (resp_.tryPop()) {
    }
    if (!sp_->write(std::span(reinterpret_cast<const std::uint8_t*>(cmd.data()), cmd.size()))) return {};
    if (!want) {
        std::this_thread::sleep_for(kSetPause);
        return {true, ""};
    }
    // Two letters at most, without the semicolon. For "AG0;" it is "AG", so the answer "AG0128"
    // returns "0128"; callers count their positions from there.
    const std::string prefix = cmd.substr(0, std::min<std::size_t>(2, cmd.size() - 1));
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    for (;;) {
        if (closed_.isClosed()) return {};
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            failed(cmd, true);
            return {};
        }
        // Waiting in slices of at most 20 ms lets a close be noticed well before the deadline.
        // Answers with another prefix are ignored and the wait goes on.
        auto a = resp_.popFor(std::min<std::chrono::steady_clock::duration>(left, 20ms));
        if (!a) continue;
        if (*a == "?") {
            failed(cmd, false);
            return {};
        }
        if (a->starts_with(prefix)) {
            fails_[cmd] = 0;
            silent_ = 0;
            return {true, a->substr(prefix.size())};
        }
    }
}

void YaesuPort::failed(const std::string& cmd, bool noAnswer) {
    ++fails_[cmd];
    if (noAnswer) {
        // Counts timeouts over all commands since the last matching answer, so the settings hint
        // points to a silent radio rather than to one unsupported command.
        ++silent_;
        tell("t" + cmd, fmt::format("CAT {}: nessuna risposta a «{}»", model_.name, cmd));
        if (silent_ == kSilentHint)
            tell("silent", fmt::format("La {} non risponde ai comandi CAT: controlla nel menu CAT RATE (uguale alla "
                                       "velocità usata), CAT TOT = 100 ms e CAT RTS = OFF, e usa la porta «Enhanced "
                                       "COM Port»",
                                       model_.name));
    } else {
        tell("q" + cmd, fmt::format("CAT {}: la radio non accetta «{}» (risposta «?;»)", model_.name, cmd));
    }
    const bool core = std::find(std::begin(kCore), std::end(kCore), cmd) != std::end(kCore);
    // After two failures in a row cat() returns at once for this query, which saves the 350 ms
    // wait on each later poll.
    if (!core && fails_[cmd] > 1) skip_[cmd] = true;
}

void YaesuPort::handle(std::uint8_t cmd, const Bytes& data) {
    const std::uint8_t sub = data.empty() ? 0xFF : data[0];
    // A frame with nothing beyond its sub-command asks for a value; in commands 1A, 1C and 21,
    // data[1] is read only when this is false.
    const bool query = data.size() <= 1;
    switch (cmd) {
        case 0x00:
        case 0x05: {
            if (data.size() < 4) return;
            long long hz = 0, scale = 1;
            // The lowest pair of digits comes first: 00 40 07 14 00 adds up to 4000 + 70000 +
            // 14000000 = 14074000 Hz, sent as "FA014074000;" with nine digits.
            for (std::size_t i = 0; i < data.size() && i < 5; ++i, scale *= 100) hz += bcd(data[i]) * scale;
            send(fmt::format("FA{:0{}d};", hz, model_.faDig == 0 ? 9 : model_.faDig));
            return ok();
        }
        case 0x01:
        case 0x06:
            if (data.empty()) return;
            // Sets the plain variant of the mode, since CI-V switches DATA separately with 1A 06.
            send(fmt::format("MD0{};", icomToYaesuMode(data[0], false)));
            return ok();
        case 0x03:
            if (auto a = cat("FA;", true); a.ok) {
                long long hz = 0;
                for (char c : a.text)
                    if (c >= '0' && c <= '9') hz = hz * 10 + (c - '0');
                Bytes body = {0x03};
                for (int i = 0; i < 5; ++i, hz /= 100) body.push_back(toBcd(static_cast<int>(hz % 100)));
                reply(body);
            }
            return;
        case 0x04:
            // For the answer "MD02" the text is "02": first the 0 of the query, then the mode
            // code. The last reply byte is fixed, not read from the radio.
            if (auto a = cat("MD0;", true); a.ok && a.text.size() >= 2)
                reply({0x04, yaesuModeToIcom(a.text[1]).first, 0x01});
            return;
        case 0x07:
            if (sub == 0xA0) send("AB;"), ok();
            else if (sub == 0xB0) send("SV;"), ok();
            return;
        case 0x0F:
            if (data.empty()) {
                // Split is read and set with FT on old CAT radios and with ST on the others, where
                // any value but 0 counts as on.
                if (model_.oldCAT) {
                    if (auto a = cat("FT;", true); a.ok) reply({0x0F, static_cast<std::uint8_t>(!a.text.empty() && a.text[0] == '1')});
                } else if (auto a = cat("ST;", true); a.ok) {
                    reply({0x0F, static_cast<std::uint8_t>(!a.text.empty() && a.text[0] != '0')});
                }
                return;
            }
            if (model_.oldCAT) send(data[0] == 0x01 ? "FT3;" : "FT2;");
            else send(data[0] == 0x01 ? "ST1;" : "ST0;");
            return ok();
        case 0x11:
            if (data.empty()) {
                // The radio's state is taken as on or off, so any active attenuator is reported as
                // 20.
                if (auto a = cat("RA0;", true); a.ok && a.text.size() >= 2)
                    reply({0x11, static_cast<std::uint8_t>(a.text[1] == '0' ? 0x00 : 0x20)});
                return;
            }
            send(data[0] != 0 ? "RA01;" : "RA00;");
            return ok();
        case 0x14:
            if (!data.empty()) level(sub, Bytes(data.begin() + 1, data.end()));
            return;
        case 0x15:
            if (data.size() == 1) meter(sub);
            return;
        case 0x16:
            if (!data.empty()) function(sub, Bytes(data.begin() + 1, data.end()));
            return;
        case 0x18:
            if (sub == 0x01) {
                // A sleeping radio wakes on the first PS1; and obeys the second.
                (void)sp_->write(std::span(reinterpret_cast<const std::uint8_t*>("PS1;"), 4));
                // mu_ stays held during this pause, so other CI-V writes wait as well.
                std::this_thread::sleep_for(kPowerOnPause);
                (void)sp_->write(std::span(reinterpret_cast<const std::uint8_t*>("PS1;"), 4));
            } else {
                send("PS0;");
            }
            return ok();
        case 0x19:
            // The ID only proves that the radio is there; the reply carries the configured
            // address.
            if (auto a = cat("ID;", true); a.ok && a.text.size() >= 4) reply({0x19, 0x00, addr_});
            return;
        case 0x1A:
            if (sub != 0x06) return;
            if (query) {
                if (auto a = cat("MD0;", true); a.ok && a.text.size() >= 2)
                    reply({0x1A, 0x06, static_cast<std::uint8_t>(yaesuModeToIcom(a.text[1]).second), 0x01});
                return;
            }
            if (auto a = cat("MD0;", true); a.ok && a.text.size() >= 2) {
                // The radio has no separate DATA switch but other mode codes, so the current mode
                // is read first: '2' is CI-V 01, and with DATA on it is sent as 'C'.
                auto mode = yaesuModeToIcom(a.text[1]).first;
                send(fmt::format("MD0{};", icomToYaesuMode(mode, data[1] != 0)));
            }
            return ok();
        case 0x1C:
            if (sub == 0x00) {
                if (query) {
                    if (auto a = cat("TX;", true); a.ok && !a.text.empty())
                        reply({0x1C, 0x00, static_cast<std::uint8_t>(a.text[0] != '0')});
                    return;
                }
                // Exactly 01 starts transmission; any other value stops it.
                send(data[1] == 0x01 ? "TX1;" : "TX0;");
                return ok();
            }
            if (sub == 0x01) {
                if (query) {
                    if (auto a = cat("AC;", true); a.ok && a.text.size() >= 3 && a.text[2] >= '0' && a.text[2] <= '9')
                        reply({0x1C, 0x01, static_cast<std::uint8_t>(a.text[2] - '0')});
                    return;
                }
                send(fmt::format("AC00{};", static_cast<int>(data[1])));
                return ok();
            }
            return;
        case 0x21:
            if (sub == 0x00) {
                if (query) {
                    // Answered from the offset last set through this port, without asking the
                    // radio.
                    int mag = std::abs(clar_);
                    return reply({0x21, 0x00, toBcd(mag % 100), toBcd(mag / 100 % 100), static_cast<std::uint8_t>(clar_ < 0)});
                }
                if (data.size() < 4) return;
                int offset = bcd(data[1]) + 100 * bcd(data[2]);
                clar_ = data[3] != 0 ? -offset : offset;
                // Clears the old offset before the new one is sent; for zero nothing more is
                // needed. Data bytes 50 01 01 mean -150 Hz and give "RC;" and then "RD0150;".
                send("RC;");
                if (clar_ > 0) send(fmt::format("RU{:04d};", clar_));
                if (clar_ < 0) send(fmt::format("RD{:04d};", -clar_));
                return ok();
            }
            if (sub == 0x01) {
                const char* q = model_.oldCAT ? "RT;" : "RT0;";
                if (query) {
                    std::size_t at = model_.oldCAT ? 0 : 1;  // after "RT" or "RT0"
                    if (auto a = cat(q, true); a.ok && a.text.size() > at && a.text[at] >= '0' && a.text[at] <= '9')
                        reply({0x21, 0x01, static_cast<std::uint8_t>(a.text[at] - '0')});
                    return;
                }
                send(fmt::format("{}{};", model_.oldCAT ? "RT" : "RT0", data[1] & 1));
                return ok();
            }
            return;
        default:
            return;
    }
}

void YaesuPort::level(std::uint8_t sub, const Bytes& value) {
    auto it = kLevels.find(sub);
    if (it == kLevels.end()) return;
    const LevelRow& row = it->second;
    if (value.empty()) {
        auto a = cat(row.query, true);
        if (!a.ok) return;
        // The answer's text after the two-letter prefix; drop the rest of the
        // query prefix ("0" of AG0, "1" of ML1) when present.
        std::string extra = std::string(row.setPrefix).substr(2);
        std::string text = a.text.starts_with(extra) ? a.text.substr(extra.size()) : a.text;
        int v = digitsAt(text, 0, row.digits);
        if (v < 0) return;
        int c = std::clamp(row.toCiv(v), 0, 255);
        // Hundreds go in the first BCD byte and the rest in the second, so 128 is sent as 01 28.
        return reply({0x14, sub, toBcd(c / 100), toBcd(c % 100)});
    }
    int c = 100 * bcd(value[0]) + (value.size() > 1 ? bcd(value[1]) : 0);
    // For sub-command 0A the value 128 becomes 12927 / 255 = 50 percent, sent as "PC050;".
    send(fmt::format("{}{:0{}d};", row.setPrefix, row.toRadio(c), row.digits));
    ok();
}

void YaesuPort::meter(std::uint8_t sub) {
    auto it = kMeters.find(sub);
    if (it == kMeters.end()) return;
    auto a = cat(it->second, true);
    if (!a.ok || a.text.size() <= 3) return;
    // The first character repeats the meter number and the next three are the reading: "SM0120"
    // has the text "0120" and yields 120.
    int v = digitsAt(a.text, 1, 3);
    if (v < 0) return;
    v = std::clamp(v, 0, 255);
    reply({0x15, sub, toBcd(v / 100), toBcd(v % 100)});
}

void YaesuPort::function(std::uint8_t sub, const Bytes& value) {
    const bool query = value.empty();
    if (sub == 0x02 || sub == 0x12) {
        const char* prefix = sub == 0x02 ? "PA0" : "GT0";
        if (!query) {
            send(fmt::format("{}{};", prefix, static_cast<int>(value[0])));
            return ok();
        }
        auto a = cat(std::string(prefix) + ";", true);
        int d = a.ok ? digitsAt(a.text, 1, 1) : -1;
        if (d < 0) return;
        // AGC answers 4 to 6 are folded onto 1 to 3, so "GT05" is reported as 2, and 0 is reported
        // as 1. Preamp values pass unchanged.
        if (sub == 0x12) d = d >= 4 && d <= 6 ? d - 3 : d == 0 ? 1 : d;
        return reply({0x16, sub, static_cast<std::uint8_t>(d)});
    }
    auto it = kFuncs.find(sub);
    if (it == kFuncs.end()) return;
    const std::string prefix = it->second;
    if (!query) {
        send(fmt::format("{}{};", prefix, value[0] & 1));
        return ok();
    }
    auto a = cat(prefix + ";", true);
    // This is 1 for "NB0", whose answer repeats the 0 before the state, and 0 for "VX".
    std::size_t at = prefix.size() - 2;  // the answer text starts after two letters
    if (!a.ok || a.text.size() <= at) return;
    reply({0x16, sub, static_cast<std::uint8_t>(a.text[at] != '0')});
}

}  // namespace kvn
