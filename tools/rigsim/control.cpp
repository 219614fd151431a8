/*
 * Turns a typed line into a change of the radio's current VFO, as if made at the front panel. The
 * line is split into a verb and up to two arguments, which are checked against the model's receive
 * ranges and modes before anything is written. An empty result means success and a string is the
 * message for the operator. Nothing is sent from here.
 */
#include "control.hpp"

#include "radio.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>
#include <utility>

namespace rigsim {

std::optional<std::uint8_t> modeByName(std::string_view name) { return modeCode(name); }

std::optional<std::string> applyControl(LineDevice& device, std::string_view line) {
    Radio& radio = device.radio();
    std::istringstream in{std::string(line)};
    std::string verb, arg, extra;
    in >> verb >> arg >> extra;
    // The whole text must be a number: -500 passes, while 14k, +500 and an empty argument give
    // nothing.
    const auto integer = [](const std::string& text) -> std::optional<long long> {
        long long v{};
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
        return v;
    };
    // A blank line is no error and does nothing.
    if (verb.empty()) return std::nullopt;
    if (verb == "f" || verb == "dial") {
        const auto hz = integer(arg);
        if (!hz || !extra.empty()) return "usage: " + verb + " HZ";
        const auto& model = radio.model();
        const long long target = verb == "f" ? *hz : static_cast<long long>(radio.state().current().hz) + *hz;
        // The sign is tested before the cast, since a negative target would turn into a huge
        // unsigned frequency.
        if (target <= 0 || !inAny(model.receive, static_cast<std::uint64_t>(target)))
            return "frequency outside the radio's range";
        radio.state().current().hz = static_cast<std::uint64_t>(target);
        return std::nullopt;
    }
    if (verb == "m") {
        const auto code = modeByName(arg);
        const auto& modes = radio.model().modes;
        if (!code || std::ranges::find(modes, *code) == modes.end()) return "unknown mode " + arg;
        // Without a filter the current one stays. The range is checked on the wide integer, before
        // the cast to a byte could turn 257 into 1.
        const auto filter = extra.empty() ? std::optional<long long>(radio.state().current().filter) : integer(extra);
        if (!filter || *filter < 1 || *filter > 3) return "filter must be 1, 2 or 3";
        radio.panelMode(*code, static_cast<std::uint8_t>(*filter));
        return std::nullopt;
    }
    return "unknown command " + verb + " (f HZ, dial HZ, m MODE [FIL])";
}

}  // namespace rigsim
