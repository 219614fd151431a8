// Frequency, mode, filter, DATA, VFO and split: 03 04 05 06 07 0F 25 26 1A 03 1A 06.
#include <algorithm>
#include <utility>

#include "radio.hpp"

namespace rigsim {
namespace {

// Takes head by value and appends ten BCD digits, low pair first: 14,074,000 Hz becomes 00 40 07
// 14 00.
Bytes withFrequency(Bytes head, std::uint64_t hz) {
    const auto bcd = bcdLittle(hz, 5);
    head.insert(head.end(), bcd.begin(), bcd.end());
    return head;
}

// Filters are numbered 1 to 3; 0 is refused here, so callers that give 00 a meaning of its own
// must test for it first.
std::optional<std::uint8_t> filterByte(std::uint8_t byte) {
    if (byte >= 1 && byte <= 3) return byte;
    return std::nullopt;
}

}  // namespace

// The command byte is a parameter so that the answer can repeat whichever command asked.
Answer Radio::readFrequency(std::uint8_t cmd) const { return Answer::data(withFrequency({cmd}, state_.current().hz)); }

// The frequency must lie within one of the model's receive ranges, and the VFO is touched only
// once that is known.
Answer Radio::setFrequency(Args args) {
    if (args.size() != 5) return Answer::ng();
    const auto hz = parseBcdLittle(args);
    if (!hz || !inAny(model().receive, *hz)) return Answer::ng();
    state_.current().hz = *hz;
    return Answer::ok();
}

Answer Radio::readMode(std::uint8_t cmd) const {
    const auto& vfo = state_.current();
    return Answer::data({cmd, vfo.mode, vfo.filter});
}

// Mode and filter are both checked before either is written, so a good mode with a bad filter
// changes nothing.
Answer Radio::setMode(Args args) {
    if (args.empty() || args.size() > 2) return Answer::ng();
    if (std::ranges::find(model().modes, args[0]) == model().modes.end()) return Answer::ng();
    // Without a filter byte the radio picks FIL1, its default.
    const auto filter = args.size() == 2 ? filterByte(args[1]) : std::optional<std::uint8_t>(1);
    if (!filter) return Answer::ng();
    auto& vfo = state_.current();
    vfo.mode = args[0];
    vfo.filter = *filter;
    // DATA can't stay on in a mode that doesn't take it; vfoMode() and dataMode() refuse to switch
    // it on there, and this keeps the same rule when the mode changes.
    if (!mode::takesData(vfo.mode)) vfo.data = false;
    return Answer::ok();
}

// A0 copies the current VFO over the other one. B0 exchanges the contents of the two and leaves
// state_.selected alone, so the same VFO stays selected but holds the other's settings. D0 is
// acknowledged on dual-receiver radios without changing any state.
Answer Radio::selectVfo(Args args) {
    if (args.empty()) return Answer::ok();  // VFO mode: the radio is in it already
    if (args.size() != 1) return Answer::ng();
    switch (args[0]) {
        case 0x00:
        case 0x01: state_.selected = args[0]; return Answer::ok();
        case 0xA0: state_.other() = state_.current(); return Answer::ok();
        case 0xB0: std::swap(state_.vfo[0], state_.vfo[1]); return Answer::ok();
        case 0xD0: return model().dualReceiver ? Answer::ok() : Answer::ng();
        default: return Answer::ng();
    }
}

Answer Radio::split(Args args) {
    if (args.empty()) return Answer::data({0x0F, static_cast<std::uint8_t>(state_.split ? 0x01 : 0x00)});
    if (args.size() != 1 || args[0] > 0x01) return Answer::ng();
    state_.split = args[0] == 0x01;
    return Answer::ok();
}

// 25 00 = the selected VFO, 25 01 = the other one.
Answer Radio::vfoFrequency(Args args) {
    if (args.empty() || args[0] > 0x01) return Answer::ng();
    // The byte is relative to the selection, not a fixed VFO: after 07 01, 25 00 addresses the VFO
    // that 25 01 addressed before.
    auto& vfo = args[0] == 0x00 ? state_.current() : state_.other();
    if (args.size() == 1) return Answer::data(withFrequency({0x25, args[0]}, vfo.hz));
    if (args.size() != 6) return Answer::ng();
    const auto hz = parseBcdLittle(args.subspan(1));
    if (!hz || !inAny(model().receive, *hz)) return Answer::ng();
    vfo.hz = *hz;
    return Answer::ok();
}

// 26 vfo mode data filter.
Answer Radio::vfoMode(Args args) {
    if (args.empty() || args[0] > 0x01) return Answer::ng();
    auto& vfo = args[0] == 0x00 ? state_.current() : state_.other();
    if (args.size() == 1)
        return Answer::data({0x26, args[0], vfo.mode, static_cast<std::uint8_t>(vfo.data ? 0x01 : 0x00), vfo.filter});
    // The filter may be left out. The VFO then keeps the one it has, whereas setMode() falls back
    // to 1.
    if (args.size() < 3 || args.size() > 4) return Answer::ng();
    const std::uint8_t m = args[1], data = args[2];
    if (std::ranges::find(model().modes, m) == model().modes.end()) return Answer::ng();
    // DATA is judged against the mode in this same command, not the one the VFO is still in.
    if (data > 0x01 || (data == 0x01 && !mode::takesData(m))) return Answer::ng();
    const auto filter = args.size() == 4 ? filterByte(args[3]) : std::optional<std::uint8_t>(vfo.filter);
    if (!filter) return Answer::ng();
    vfo.mode = m;
    vfo.data = data == 0x01;
    vfo.filter = *filter;
    return Answer::ok();
}

// The index means a width only within a mode family, so the same index can give another width
// after a mode change. FM is refused for reads and sets alike.
Answer Radio::filterWidth(Args args) {
    const Family family = familyOf(state_.current().mode);
    if (family == Family::Fm || args.size() > 1) return Answer::ng();
    if (args.empty()) {
        // A width with no index in this family is reported as index 0.
        const auto index = indexFromWidth(family, state_.width());
        return Answer::data({0x1A, 0x03, bcdBig(static_cast<std::uint64_t>(index.value_or(0)), 1)[0]});
    }
    const auto index = parseBcdBig(args);
    if (!index) return Answer::ng();
    const auto hz = widthFromIndex(family, static_cast<int>(*index));
    if (!hz) return Answer::ng();
    state_.width() = *hz;
    return Answer::ok();
}

// 1A 06 00 00 = DATA off; 1A 06 01 filter = DATA on with that filter.
Answer Radio::dataMode(Args args) {
    // With DATA off the filter is reported as 00, even though the VFO still has one.
    auto& vfo = state_.current();
    if (args.empty())
        return Answer::data({0x1A, 0x06, static_cast<std::uint8_t>(vfo.data ? 0x01 : 0x00),
                             static_cast<std::uint8_t>(vfo.data ? vfo.filter : 0x00)});
    if (args.size() > 2) return Answer::ng();
    const std::uint8_t filter = args.size() == 2 ? args[1] : 0x00;
    if (args[0] == 0x00) {
        // DATA off takes no filter other than 00, and the VFO's own filter is left unchanged.
        if (filter != 0x00) return Answer::ng();
        vfo.data = false;
        return Answer::ok();
    }
    if (args[0] != 0x01 || !mode::takesData(vfo.mode)) return Answer::ng();
    // A filter of 00, or none at all, switches DATA on and keeps the VFO's current filter.
    if (filter != 0x00) {
        const auto f = filterByte(filter);
        if (!f) return Answer::ng();
        vfo.filter = *f;
    }
    vfo.data = true;
    return Answer::ok();
}

}  // namespace rigsim
