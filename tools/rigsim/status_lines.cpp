/*
 * Reports changes by comparing a small snapshot of the radio with the one from the last look.
 * Changes between two looks merge into one, and a value that has gone back by then leaves no line.
 */
#include "status_lines.hpp"

#include "models.hpp"

namespace rigsim {

StatusLines::Snapshot StatusLines::snapshot(const RadioState& state) {
    const auto& vfo = state.current();
    const auto power = state.levels.find(lvl::Power);
    // The values follow the order in which Snapshot declares its members.
    return {state.transmitting, vfo.mode, vfo.data, vfo.filter, power == state.levels.end() ? 0 : power->second};
}

void StatusLines::observe(const RadioState& state, std::vector<std::string>& out) {
    const Snapshot now = snapshot(state);
    // Without a baseline the first look becomes one and prints nothing.
    if (!last_) last_ = now;
    if (now == *last_) return;
    // The mode and power first: a controller sets them before it keys up.
    if (now.mode != last_->mode || now.data != last_->data || now.filter != last_->filter)
        out.push_back("rigsim: mode " + std::string(modeName(now.mode)) + (now.data ? "-D" : "") + " FIL" +
                      std::to_string(now.filter));
    if (now.power != last_->power) out.push_back("rigsim: power " + std::to_string(now.power));
    if (now.transmitting != last_->transmitting) out.push_back(now.transmitting ? "rigsim: tx on" : "rigsim: tx off");
    last_ = now;
}

}  // namespace rigsim
