// Attenuator, levels, functions, RIT and ΔTX: 11 14 16 21.
#include <algorithm>
#include <cstdlib>

#include "radio.hpp"

namespace rigsim {

// An empty request reads and a single byte sets. The byte must be one of the values the model
// lists, so a refused request leaves state_.attenuator as it was.
Answer Radio::attenuator(Args args) {
    if (args.empty()) return Answer::data({0x11, state_.attenuator});
    const auto& accepted = model().attenuator;
    if (args.size() != 1 || std::ranges::find(accepted, args[0]) == accepted.end()) return Answer::ng();
    state_.attenuator = args[0];
    return Answer::ok();
}

// 14 sub [value]: a level 0000..0255, two BCD bytes, high pair first.
Answer Radio::level(Args args) {
    // The table check comes before state_.levels is indexed, so an unknown sub never gets that
    // far.
    if (args.empty() || !levelTable().contains(args[0])) return Answer::ng();
    const std::uint8_t sub = args[0];
    if (args.size() == 1) {
        Bytes body{0x14, sub};
        const auto value = bcdBig(static_cast<std::uint64_t>(state_.levels[sub]), 2);
        body.insert(body.end(), value.begin(), value.end());
        return Answer::data(std::move(body));
    }
    if (args.size() != 3) return Answer::ng();
    const auto value = parseBcdBig(args.subspan(1));
    // Two BCD bytes can carry up to 9999, so the limit needs its own test: 02 55 is stored as 255,
    // 02 56 is refused.
    if (!value || *value > 255) return Answer::ng();
    state_.levels[sub] = static_cast<int>(*value);
    return Answer::ok();
}

// 16 sub [value]: one byte, within the function's range.
Answer Radio::function(Args args) {
    // A missing sub is turned into end(), so one test below covers both it and an unknown sub, and
    // args[0] is not read from an empty span.
    const auto it = args.empty() ? functionTable().end() : functionTable().find(args[0]);
    if (it == functionTable().end()) return Answer::ng();
    const auto& info = it->second;
    if (args.size() == 1) return Answer::data({0x16, info.sub, bcdBig(static_cast<std::uint64_t>(state_.functions[info.sub]), 1)[0]});
    if (args.size() != 2) return Answer::ng();
    const auto value = parseBcdBig(args.subspan(1));
    // Both bounds come from the function's table entry and are inclusive.
    if (!value || static_cast<int>(*value) < info.min || static_cast<int>(*value) > info.max) return Answer::ng();
    state_.functions[info.sub] = static_cast<int>(*value);
    return Answer::ok();
}

// 21 00 offset (two BCD bytes, low pair first, then 00 / 01 for negative);
// 21 01 RIT on/off; 21 02 ΔTX on/off.
Answer Radio::rit(Args args) {
    if (args.empty()) return Answer::ng();
    const std::uint8_t sub = args[0];
    if (sub == 0x00) {
        if (args.size() == 1) {
            Bytes body{0x21, 0x00};
            // The sign travels in its own byte, so only the magnitude is encoded: -1250 Hz goes
            // out as 50 12 01.
            const auto magnitude = bcdLittle(static_cast<std::uint64_t>(std::abs(state_.ritHz)), 2);
            body.insert(body.end(), magnitude.begin(), magnitude.end());
            body.push_back(state_.ritHz < 0 ? 0x01 : 0x00);
            return Answer::data(std::move(body));
        }
        // Four bytes are the sub, two for the magnitude and the sign.
        if (args.size() != 4 || args[3] > 0x01) return Answer::ng();
        const auto magnitude = parseBcdLittle(args.subspan(1, 2));
        if (!magnitude) return Answer::ng();
        // A negative zero (00 00 01) is stored as plain 0 and so reads back with sign 00.
        state_.ritHz = static_cast<int>(*magnitude) * (args[3] == 0x01 ? -1 : 1);
        return Answer::ok();
    }
    if (sub != 0x01 && sub != 0x02) return Answer::ng();
    // The reference lets RIT and ΔTX share the read and set code below; any other sub has been
    // refused by now.
    bool& flag = sub == 0x01 ? state_.ritOn : state_.xitOn;
    if (args.size() == 1) return Answer::data({0x21, sub, static_cast<std::uint8_t>(flag ? 0x01 : 0x00)});
    if (args.size() != 2 || args[1] > 0x01) return Answer::ng();
    flag = args[1] == 0x01;
    return Answer::ok();
}

}  // namespace rigsim
