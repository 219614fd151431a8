// Meters, identity, transmit and the antenna tuner: 15 19 1C 00 1C 01.
#include "radio.hpp"

namespace rigsim {

Answer Radio::meterRead(Args args) {
    if (args.size() != 1) return Answer::ng();  // meters are read-only
    const auto value = meters_.read(args[0], state_, clock_.now());
    if (!value) return Answer::ng();
    if (args[0] == meter::Squelch) return Answer::data({0x15, args[0], static_cast<std::uint8_t>(*value)});
    Bytes body{0x15, args[0]};
    const auto bcd = bcdBig(static_cast<std::uint64_t>(*value), 2);
    body.insert(body.end(), bcd.begin(), bcd.end());
    return Answer::data(std::move(body));
}

Answer Radio::transceiverId(Args args) const {
    if (args.size() != 1 || args[0] != 0x00) return Answer::ng();
    return Answer::data({0x19, 0x00, options_.address});
}

// 1C 00 [00 receive | 01 transmit]. Outside the amateur bands the radio
// refuses to key up.
Answer Radio::transmit(Args args) {
    if (args.empty()) return Answer::data({0x1C, 0x00, static_cast<std::uint8_t>(state_.transmitting ? 0x01 : 0x00)});
    if (args.size() != 1 || args[0] > 0x01) return Answer::ng();
    if (args[0] == 0x01 && !canTransmit()) return Answer::ng();
    state_.transmitting = args[0] == 0x01;
    if (!state_.transmitting && state_.tuner == 2) state_.tuner = 1;  // keying off aborts a tuner cycle
    return Answer::ok();
}

// 1C 01 [00 off | 01 on | 02 tune]: a tune cycle transmits a carrier for a
// few seconds and leaves the tuner on.
Answer Radio::tuner(Args args) {
    if (args.empty()) return Answer::data({0x1C, 0x01, state_.tuner});
    if (args.size() != 1 || args[0] > 0x02) return Answer::ng();
    if (args[0] == 0x02) {
        if (!canTransmit()) return Answer::ng();
        state_.tuner = 2;
        state_.transmitting = true;
        tuneEnds_ = clock_.now() + options_.tuneTime;
        return Answer::ok();
    }
    if (state_.tuner == 2) state_.transmitting = false;
    state_.tuner = args[0];
    return Answer::ok();
}

}  // namespace rigsim
