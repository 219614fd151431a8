// The scope's settings: 27 10 .. 27 1A. The wave data itself goes out from tick().
#include <cstdlib>

#include "radio.hpp"

namespace rigsim {
namespace {
using Args = std::span<const std::uint8_t>;

// Here args holds only what follows the sub: nothing means read, 00 or 01 means set. The flag
// keeps its value when the request is refused.
Answer onOff(Args args, std::uint8_t sub, bool& flag) {
    if (args.empty()) return Answer::data({0x27, sub, static_cast<std::uint8_t>(flag ? 0x01 : 0x00)});
    if (args.size() != 1 || args[0] > 0x01) return Answer::ng();
    flag = args[0] == 0x01;
    return Answer::ok();
}

// Like onOff, but for a byte between lo and hi inclusive, and a read repeats the receiver byte
// before the value. The caller's field is written only after the range check.
Answer small(Args args, std::uint8_t sub, std::uint8_t receiver, std::uint8_t& value, std::uint8_t lo,
             std::uint8_t hi) {
    if (args.empty()) return Answer::data({0x27, sub, receiver, value});
    if (args.size() != 1 || args[0] < lo || args[0] > hi) return Answer::ng();
    value = args[0];
    return Answer::ok();
}

}  // namespace

// Subs 10 to 13 carry their value directly and are settled in the first switch. The others have a
// receiver byte to strip first, which is why there is a second switch. The sender's address in
// from matters only for 27 11, which makes it the scope's client.
Answer Radio::scopeCommand(Args args, std::uint8_t from) {
    if (args.empty()) return Answer::ng();
    const std::uint8_t sub = args[0];
    Args rest = args.subspan(1);
    switch (sub) {
        case 0x10: return onOff(rest, sub, scope_.on);
        case 0x11: {
            const Answer answer = onOff(rest, sub, scope_.output);
            // Only a set that leaves the output on makes the sender the client. Without the test
            // on rest, a mere read by another controller while the output is on would take the
            // wave data over. Setting nextSweep_ to now makes a sweep due at once.
            if (!rest.empty() && answer.kind == Answer::Kind::Ok && scope_.output) {
                scope_.client = from;
                nextSweep_ = clock_.now();
                if (audio_) audio_->advance();  // the receiver starts playing, if it was not already
            }
            return answer;
        }
        case 0x12:
        case 0x13: {  // main/sub receiver, single/dual display: only with a sub receiver
            if (!model().dualReceiver) return Answer::ng();
            // The value is checked and acknowledged but not kept, so a read reports 00 whatever
            // was set before.
            bool ignored = false;
            return onOff(rest, sub, ignored);
        }
        default: break;
    }
    // The rest name a receiver first: 00 main (01 sub on dual-receiver radios).
    if (rest.empty() || rest[0] > (model().dualReceiver ? 0x01 : 0x00)) return Answer::ng();
    // Both receivers share one set of scope settings: the byte is checked and repeated in reads
    // but selects nothing.
    const std::uint8_t receiver = rest[0];
    rest = rest.subspan(1);
    switch (sub) {
        case 0x14: {
            // This must be taken before small() runs, since small() overwrites scope_.mode in
            // place. A read or a refused value leaves the mode alone, so the edges below stay put
            // too.
            const bool wasCentred = scope_.centred();
            const Answer answer = small(rest, sub, receiver, scope_.mode, 0x00, 0x03);
            if (wasCentred && !scope_.centred()) {  // fixed edges start around where the radio is
                const std::uint64_t hz = state_.current().hz;
                // The min keeps the unsigned subtraction from wrapping below zero, and the
                // division rounds down to a whole kHz. At 14,074,600 Hz with a half span of 25,000
                // the edges become 14,049,000 and 14,099,000.
                scope_.fixedLo = (hz - std::min(hz, scope_.halfSpan)) / 1000 * 1000;
                scope_.fixedHi = scope_.fixedLo + 2 * scope_.halfSpan;
            }
            return answer;
        }
        case 0x15: {
            if (rest.empty()) {
                Bytes body{0x27, sub, receiver};
                const auto span = bcdLittle(scope_.halfSpan, 5);
                body.insert(body.end(), span.begin(), span.end());
                return Answer::data(std::move(body));
            }
            // Any length but five bytes becomes nullopt, so it is refused by the same test as bad
            // BCD or an unsupported span.
            const auto hz = rest.size() == 5 ? parseBcdLittle(rest) : std::nullopt;
            if (!hz || !validHalfSpan(*hz)) return Answer::ng();
            scope_.halfSpan = *hz;
            return Answer::ok();
        }
        case 0x16: return small(rest, sub, receiver, scope_.edge, 0x01, 0x04);
        case 0x17: {
            if (rest.empty()) return Answer::data({0x27, sub, receiver, static_cast<std::uint8_t>(scope_.hold)});
            if (rest.size() != 1 || rest[0] > 0x01) return Answer::ng();
            scope_.hold = rest[0] == 0x01;
            return Answer::ok();
        }
        case 0x19: {  // reference level: 0.0..20.0 dB in 0.5 dB steps, as hundredths, then the sign
            if (rest.empty()) {
                Bytes body{0x27, sub, receiver};
                // Tenths become hundredths here: -55, which is -5.5 dB, goes out as 05 50 01.
                const auto value = bcdBig(static_cast<std::uint64_t>(std::abs(scope_.refLevelTenths)) * 10, 2);
                body.insert(body.end(), value.begin(), value.end());
                body.push_back(scope_.refLevelTenths < 0 ? 0x01 : 0x00);
                return Answer::data(std::move(body));
            }
            if (rest.size() != 3 || rest[2] > 0x01) return Answer::ng();
            const auto hundredths = parseBcdBig(rest.first(2));
            if (!hundredths || *hundredths > 2000 || *hundredths % 50 != 0) return Answer::ng();
            // Dividing by 10 loses nothing, because multiples of 50 alone get this far: 12 50 00
            // is 1250 hundredths and is stored as 125.
            scope_.refLevelTenths = static_cast<int>(*hundredths / 10) * (rest[2] == 0x01 ? -1 : 1);
            return Answer::ok();
        }
        case 0x1A: return small(rest, sub, receiver, scope_.speed, 0x00, 0x02);
        default: return Answer::ng();
    }
}

}  // namespace rigsim
