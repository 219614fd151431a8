#include "options.hpp"

#include <charconv>
#include <random>

namespace rigsim {
namespace {

template <typename T>
std::optional<T> number(std::string_view text, int base = 10) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::string Options::friendlyName() const { return std::string(engine.radio.model->name) + " (rigsim)"; }

std::string usage() {
    return "usage: rigsim [options]\n"
           "  --link PATH              symlink to the pseudo-terminal (default /tmp/kvn-rigsim)\n"
           "  --model ic7300|ic7610|ic705   radio to be (default ic7300)\n"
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
           "signals: SIGUSR1 toggles the stall, SIGUSR2 makes the device vanish now\n";
}

std::expected<Options, std::string> parseOptions(std::span<const std::string_view> args) {
    Options o;
    o.engine.radio.model = findModel("ic7300");
    o.engine.radio.seed = std::random_device{}();
    std::optional<std::uint8_t> address;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const auto value = [&]() -> std::expected<std::string_view, std::string> {
            if (i + 1 >= args.size()) return std::unexpected(std::string(arg) + " needs a value");
            return args[++i];
        };
        const auto millis = [&]() -> std::expected<Millis, std::string> {
            auto text = value();
            if (!text) return std::unexpected(text.error());
            const auto ms = number<long>(*text);
            if (!ms || *ms < 0) return std::unexpected(std::string(arg) + ": not a number of milliseconds: " + std::string(*text));
            return Millis{*ms};
        };
        const auto count = [&]() -> std::expected<std::uint32_t, std::string> {
            auto text = value();
            if (!text) return std::unexpected(text.error());
            const auto n = number<std::uint32_t>(*text);
            if (!n) return std::unexpected(std::string(arg) + ": not a number: " + std::string(*text));
            return *n;
        };
#define RIGSIM_TRY(var, expr)                                    \
    auto var = (expr);                                           \
    if (!var) return std::unexpected(var.error())

        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--link") {
            RIGSIM_TRY(v, value());
            o.link = std::string(*v);
        } else if (arg == "--model") {
            RIGSIM_TRY(v, value());
            o.engine.radio.model = findModel(*v);
            if (!o.engine.radio.model) return std::unexpected("--model: unknown radio " + std::string(*v));
        } else if (arg == "--addr") {
            RIGSIM_TRY(v, value());
            std::string_view digits = *v;  // 94, 0x94 or 94h
            if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
            if (digits.ends_with('h') || digits.ends_with('H')) digits.remove_suffix(1);
            const auto a = number<unsigned>(digits, 16);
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
        } else {
            return std::unexpected("unknown option " + std::string(arg));
        }
#undef RIGSIM_TRY
    }
    o.engine.radio.address = address.value_or(o.engine.radio.model->address);
    return o;
}

}  // namespace rigsim
