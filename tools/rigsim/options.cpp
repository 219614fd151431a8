/*
 * Builds an Options value from the argument list in one pass from left to right. Options with a
 * value fetch it through small lambdas that move the loop index on, and the network options share
 * one LanOptions that comes into being when first needed. Rules that involve several options wait
 * until the loop is over, so the order on the command line does not matter to them. The first
 * problem ends the parse and comes back as text; nothing is printed here.
 */
#include "options.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <random>

namespace rigsim {
namespace {

// Succeeds only when the whole text is one number. from_chars stops at the first character it
// cannot use, so "12x" yields 12 with `end` short of the end and is refused. Empty text, a leading
// space or plus sign, and a value too large for T give nullopt too.
template <typename T>
std::optional<T> number(std::string_view text, int base = 10) {
    // T also decides whether a minus sign is accepted: from_chars takes it for signed types only.
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Printable ASCII, at most 16 characters: what the radio's menu accepts.
bool validCredential(std::string_view text) {
    // all_of is true for empty text, so an empty name passes here; parseOptions refuses it after
    // the loop. Bytes above 7E fail whether char is signed or not.
    return text.size() <= 16 && std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

// Dereferences the model, so engine.radio.model must be set first.
std::string Options::friendlyName() const { return std::string(engine.radio.model->name) + " (rigsim)"; }

// The adjacent literals join into one string. Nothing ties the names here to the comparisons in
// parseOptions, so a new option has to be entered in both places.
std::string usage() {
    return "usage: rigsim [options]\n"
           "  --link PATH              symlink to the pseudo-terminal (default /tmp/kvn-rigsim)\n"
           "  --model ic7300|ic7610|ic705|ft991|ft991a|ft710|ftdx3000   radio to be (default ic7300)\n"
           "  --addr HEX               CI-V address (default: the model's, 94 / 98 / A4)\n"
           "  --echo                   echo every received frame, as CI-V USB echo back does\n"
           "  --standby                start switched off: wake-up preamble and 18 01 switch it on\n"
           "  --boot-delay MS          from power-on to the first answer (default 1500)\n"
           "  --baud N                 answer only when the line is opened at N baud\n"
           "  --transceive-every MS    turn the dial every MS and report it (00 to address 00)\n"
           "  --report-civ-changes     send transceive reports for changes made over CI-V too\n"
           "  --tune-time MS           length of a tuner cycle, 1C 01 02 (default 3000)\n"
           "  --scope-single           whole scope sweep in one 27 00 frame (as over the network)\n"
           "  --garbage N              N noise bytes before output that follows a second of silence\n"
           "  --stall                  never read the line (the controller's writes block)\n"
           "  --stall-after MS         stop reading the line after MS\n"
           "  --vanish-after MS        remove the device after MS (the controller's port fails)\n"
           "  --reappear-after MS      after vanishing, create a new device at the same link\n"
           "  --seed N                 seed for noise, band activity and meters\n"
           "  --control                read operator commands on standard input (f HZ, dial HZ, m MODE [FIL])\n"
           "  --verbose                log every frame on standard error\n"
           "Yaesu CAT (ft991, ft991a, ft710, ftdx3000):\n"
           "  --reject CMD,CMD         answer these commands with ?; as well (e.g. ST,RM)\n"
           "network radio (Icom models):\n"
           "  --lan 127.0.0.1:PORT     control on PORT, CI-V on PORT+1, audio on PORT+2 (0: free ports)\n"
           "  --user NAME --pass WORD  the credentials of the radio's network menu\n"
           "  --lan-pending N          answer a stream request \"pending\" N times before the grant\n"
           "  --lan-refuse             refuse the CI-V and audio streams\n"
           "  --lan-busy               refuse authorisation, as when another program holds the radio\n"
           "  --lan-drop FRACTION      lose this share of numbered packets each way once streams are open\n"
           "  --lan-dup-civ            send every CI-V packet twice with the same number\n"
           "  --lan-close-after MS     send the radio-closed notice MS after the streams opened\n"
           "  --lan-silent-after MS    stop answering MS after the streams opened\n"
           "  --audio FILE...          WAV files played in a loop on the audio stream (default: test signal)\n"
           "  --record-tx FILE.wav     record the audio the controller transmits\n"
           "  --audio-marks MS         a marker in the receive audio every MS; prints when each leaves\n"
           "signals: SIGUSR1 toggles the stall, SIGUSR2 makes the device vanish now,\n"
           "         SIGRTMIN sends the radio-closed notice on the network\n";
}

// Defaults go in first and each option overwrites its field, so the last of two equal options
// wins. Only --reject and --audio add to a list instead.
std::expected<Options, std::string> parseOptions(std::span<const std::string_view> args) {
    Options o;
    o.engine.radio.model = findModel("ic7300");
    // Random unless --seed replaces it below; a repeatable run needs that option.
    o.engine.radio.seed = std::random_device{}();
    // Held apart from the options until the loop ends, because the default depends on the model
    // and --model may follow --addr. With "--addr 70 --model ic705" the address stays 70.
    std::optional<std::uint8_t> address;
    // o.lan alone cannot tell whether --lan was given, since --user or --lan-drop creates it as
    // well.
    bool lanGiven = false;
    // Creates the network options on first use, so --user may stand before --lan without losing
    // its value.
    const auto lan = [&]() -> LanOptions& {
        if (!o.lan) o.lan.emplace();
        return *o.lan;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Takes the next argument as it is, even one that starts with dashes, and steps `i` so
        // that the loop does not read the value as an option.
        const auto value = [&]() -> std::expected<std::string_view, std::string> {
            if (i + 1 >= args.size()) return std::unexpected(std::string(arg) + " needs a value");
            return args[++i];
        };
        // Parsed as a signed type, then checked for a negative value; 0 is accepted. The error
        // from value() is passed on unchanged.
        const auto millis = [&]() -> std::expected<Millis, std::string> {
            auto text = value();
            if (!text) return std::unexpected(text.error());
            const auto ms = number<long>(*text);
            if (!ms || *ms < 0) return std::unexpected(std::string(arg) + ": not a number of milliseconds: " + std::string(*text));
            return Millis{*ms};
        };
        // The unsigned type does the range check: -1 and 4294967296 both fail inside number().
        const auto count = [&]() -> std::expected<std::uint32_t, std::string> {
            auto text = value();
            if (!text) return std::unexpected(text.error());
            const auto n = number<std::uint32_t>(*text);
            if (!n) return std::unexpected(std::string(arg) + ": not a number: " + std::string(*text));
            return *n;
        };
// Leaves parseOptions itself on an error, which a lambda could not do. It expands to two
// statements and declares `var` in the surrounding block, so it needs braces around it; each
// branch has its own and can reuse the name v. What it declares is still the std::expected, hence
// *v.
#define RIGSIM_TRY(var, expr)                                    \
    auto var = (expr);                                           \
    if (!var) return std::unexpected(var.error())

        // Only sets a flag. The remaining arguments are still parsed, and a bad one still returns
        // an error.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--link") {
            RIGSIM_TRY(v, value());
            o.link = std::string(*v);
        } else if (arg == "--model") {
            RIGSIM_TRY(v, value());
            o.engine.radio.model = findModel(*v);
            // The lookup has already replaced the default with null at this point, but the return
            // keeps such an Options from reaching the caller.
            if (!o.engine.radio.model) return std::unexpected("--model: unknown radio " + std::string(*v));
        } else if (arg == "--addr") {
            RIGSIM_TRY(v, value());
            std::string_view digits = *v;  // 94, 0x94 or 94h
            // from_chars does not accept a 0x prefix even in base 16, so the decorations come off
            // first; 0x94 and 94h both leave 94.
            if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
            if (digits.ends_with('h') || digits.ends_with('H')) digits.remove_suffix(1);
            const auto a = number<unsigned>(digits, 16);
            // Checked as an unsigned before the cast to a byte: 194 would otherwise be cut down to
            // 94 and accepted. 00 is refused because it is the broadcast address on CI-V.
            if (!a || *a > 0xDF || *a == 0x00) return std::unexpected("--addr: not a CI-V address (01..DF): " + std::string(*v));
            address = static_cast<std::uint8_t>(*a);
        } else if (arg == "--echo") {
            o.engine.echo = true;
        } else if (arg == "--standby") {
            o.engine.standby = true;
        } else if (arg == "--boot-delay") {
            RIGSIM_TRY(v, millis());
            o.engine.bootDelay = *v;
        } else if (arg == "--baud") {
            RIGSIM_TRY(v, count());
            o.engine.requiredBaud = *v;
        } else if (arg == "--transceive-every") {
            RIGSIM_TRY(v, millis());
            o.engine.transceiveEvery = *v;
        } else if (arg == "--report-civ-changes") {
            o.engine.reportCivChanges = true;
        } else if (arg == "--tune-time") {
            RIGSIM_TRY(v, millis());
            o.engine.radio.tuneTime = *v;
        } else if (arg == "--scope-single") {
            o.engine.radio.scopeSingleFrame = true;
        } else if (arg == "--garbage") {
            RIGSIM_TRY(v, count());
            o.engine.garbage = *v;
        } else if (arg == "--stall") {
            // The same field as --stall-after, with no delay; if both are given, the later one
            // counts.
            o.stallAfter = Millis{0};
        } else if (arg == "--stall-after") {
            RIGSIM_TRY(v, millis());
            o.stallAfter = *v;
        } else if (arg == "--vanish-after") {
            RIGSIM_TRY(v, millis());
            o.vanishAfter = *v;
        } else if (arg == "--reappear-after") {
            RIGSIM_TRY(v, millis());
            o.reappearAfter = *v;
        } else if (arg == "--seed") {
            RIGSIM_TRY(v, count());
            o.engine.radio.seed = *v;
        } else if (arg == "--control") {
            o.control = true;
        } else if (arg == "--verbose" || arg == "-v") {
            o.verbose = true;
        } else if (arg == "--reject") {
            RIGSIM_TRY(v, value());
            std::string list(*v);
            // The <= gives an empty piece its own round: in "ST," the second round starts at 3,
            // the size of the list, finds an empty command and reports it. For "ST,RM" the last
            // step sets `at` to 6, past the size of 5, and the loop ends.
            for (std::size_t at = 0; at <= list.size();) {
                // find returns npos for the last piece, and min turns that into the end of the
                // list.
                const auto comma = std::min(list.find(',', at), list.size());
                std::string cmd = list.substr(at, comma - at);
                // toupper is undefined for negative values, hence the unsigned char. Commands are
                // stored in capitals, so "st" and "ST" mean the same.
                std::ranges::transform(cmd, cmd.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                if (cmd.size() != 2 || !std::isalpha(static_cast<unsigned char>(cmd[0])) || !std::isalpha(static_cast<unsigned char>(cmd[1])))
                    return std::unexpected("--reject: not a two-letter CAT command: " + cmd);
                o.engine.catRejects.push_back(cmd);
                at = comma + 1;
            }
        } else if (arg == "--lan") {
            RIGSIM_TRY(v, value());
            const auto colon = v->rfind(':');
            // A missing or malformed port becomes 70000, which the limit below refuses, so one
            // check and one message cover both cases.
            const auto port = number<std::uint32_t>(colon == std::string_view::npos ? "" : v->substr(colon + 1)).value_or(70000);
            // Without a colon the host is left empty, and the address scan then fails.
            const std::string host(v->substr(0, colon == std::string_view::npos ? 0 : colon));
            unsigned a = 0, b = 0, c = 0, d = 0;
            char extra = 0;
            const bool ipv4 = std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) == 4 && a <= 255 &&
                              b <= 255 && c <= 255 && d <= 255;
            // The streams use PORT+1 and PORT+2, so the highest base is 65533, which puts audio on
            // 65535.
            if (port > 65533 || !ipv4) return std::unexpected("--lan: expected 127.0.0.1:PORT, got " + std::string(*v));
            // A separate test after the syntax check, so that a well-formed address outside
            // 127.x.x.x gets its own message.
            if (a != 127) return std::unexpected("--lan: the simulator serves loopback addresses only (127.x.x.x)");
            lan().host = host;
            lan().port = static_cast<std::uint16_t>(port);
            lanGiven = true;
        } else if (arg == "--user" || arg == "--pass") {
            RIGSIM_TRY(v, value());
            if (!validCredential(*v)) return std::unexpected(std::string(arg) + ": printable ASCII, at most 16 characters");
            (arg == "--user" ? lan().user : lan().pass) = std::string(*v);
        } else if (arg == "--lan-pending") {
            RIGSIM_TRY(v, count());
            // The limit is applied while the count is still unsigned, before the cast to int.
            if (*v > 20) return std::unexpected("--lan-pending: at most 20");
            lan().pendingAnswers = static_cast<int>(*v);
        } else if (arg == "--lan-refuse") {
            lan().refuseStreams = true;
        } else if (arg == "--lan-busy") {
            lan().busy = true;
        } else if (arg == "--lan-drop") {
            RIGSIM_TRY(v, value());
            double f = -1;
            // number() passes a base, which the floating-point from_chars does not take, so the
            // text is parsed here with the same test for leftovers: "5%" is refused, not read as
            // 5.
            const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), f);
            if (ec != std::errc{} || end != v->data() + v->size() || f < 0 || f >= 1)
                return std::unexpected("--lan-drop: a fraction from 0 to below 1, got " + std::string(*v));
            lan().drop = f;
        } else if (arg == "--lan-dup-civ") {
            lan().duplicateCiv = true;
        } else if (arg == "--lan-close-after") {
            RIGSIM_TRY(v, millis());
            lan().closeAfter = *v;
        } else if (arg == "--lan-silent-after") {
            RIGSIM_TRY(v, millis());
            lan().silentAfter = *v;
        } else if (arg == "--audio") {
            // The list runs to the next argument that starts with two dashes, or to the end. Each
            // file moves `i`, so i + 1 still equals `first` only if none was taken.
            const std::size_t first = i + 1;
            while (i + 1 < args.size() && !args[i + 1].starts_with("--")) lan().audioFiles.emplace_back(args[++i]);
            if (i + 1 == first) return std::unexpected("--audio needs at least one WAV file");
        } else if (arg == "--audio-marks") {
            RIGSIM_TRY(v, millis());
            // Also rules out 0, which millis() would let through.
            if (v->count() < 20) return std::unexpected("--audio-marks: at least 20 ms apart");
            lan().audioMarks = *v;
        } else if (arg == "--record-tx") {
            RIGSIM_TRY(v, value());
            lan().recordTx = std::string(*v);
        } else {
            return std::unexpected("unknown option " + std::string(arg));
        }
#undef RIGSIM_TRY
    }
    o.engine.radio.address = address.value_or(o.engine.radio.model->address);
    // From here on the checks concern combinations. o.lan exists as soon as one network option was
    // used, so "--user" without --lan ends here.
    if (o.lan && !lanGiven) return std::unexpected("the network options need --lan 127.0.0.1:PORT");
    if (o.lan && o.yaesu()) return std::unexpected("--lan: only the Icom models have a network server");
    // Empty covers both an option that was left out and one given an empty value.
    if (o.lan && (o.lan->user.empty() || o.lan->pass.empty())) return std::unexpected("--lan needs --user and --pass");
    if (!o.engine.catRejects.empty() && !o.yaesu()) return std::unexpected("--reject: only for the Yaesu models");
    return o;
}

}  // namespace rigsim
