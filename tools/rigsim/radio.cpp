/*
 * Routes each command body to a handler by its command byte and does the work that depends on
 * time. Handlers and front panel calls change the same state_, and noteStatus() turns differences
 * in it into status lines. tick() has to be called regularly: it ends a tuner cycle and builds the
 * next scope sweep when one is due.
 */
#include "radio.hpp"

#include <optional>

namespace rigsim {

// options.model must not be null, and the clock must outlive the radio. band_ is handed to meters_
// and spectrum_, so it has to stay declared before them. Seeds n, n + 1 and n + 2 derive three
// generators from one option.
Radio::Radio(const RadioOptions& options, const Clock& clock)
    : options_(options),
      clock_(clock),
      band_(options.seed),
      meters_(*options.model, band_, options.seed + 1),
      spectrum_(*options.model, band_, options.seed + 2),
      menu_(options.address) {
    status_.baseline(state_);
}

Answer Radio::execute(std::span<const std::uint8_t> body, std::uint8_t from) {
    Answer answer = run(body, from);
    noteStatus();
    return answer;
}

Answer Radio::run(std::span<const std::uint8_t> body, std::uint8_t from) {
    if (body.empty()) return Answer::ng();
    const std::uint8_t cmd = body[0];
    const Args args = body.subspan(1);
    switch (cmd) {
        case 0x03:
        // The two reads take no data, so any extra byte is refused.
        case 0x04: return args.empty() ? (cmd == 0x03 ? readFrequency(cmd) : readMode(cmd)) : Answer::ng();
        case 0x05: return setFrequency(args);
        case 0x06: return setMode(args);
        case 0x07: return selectVfo(args);
        case 0x0F: return split(args);
        case 0x11: return attenuator(args);
        case 0x14: return level(args);
        case 0x15: return meterRead(args);
        case 0x16: return function(args);
        case 0x19: return transceiverId(args);
        case 0x1A: return extended(args);
        case 0x1C:
            if (args.empty()) return Answer::ng();
            if (args[0] == 0x00) return transmit(args.subspan(1));
            if (args[0] == 0x01) return tuner(args.subspan(1));
            return Answer::ng();
        case 0x21: return rit(args);
        case 0x25: return vfoFrequency(args);
        case 0x26: return vfoMode(args);
        case 0x27: return scopeCommand(args, from);
        default: return Answer::ng();
    }
}

Answer Radio::extended(Args args) {
    if (args.empty()) return Answer::ng();
    switch (args[0]) {
        case 0x03: return filterWidth(args.subspan(1));
        case 0x05: {
            // Three outcomes: no value means refused, an empty one means a setting was stored, and
            // bytes are the content of a read.
            const auto result = menu_.command(args.subspan(1));
            if (!result) return Answer::ng();
            if (result->empty()) return Answer::ok();
            // The answer repeats the two-byte item number before the content, so this relies on
            // the menu returning content only for requests that hold both bytes.
            Bytes body{0x1A, 0x05, args[1], args[2]};
            body.insert(body.end(), result->begin(), result->end());
            return Answer::data(std::move(body));
        }
        case 0x06: return dataMode(args.subspan(1));
        default: return Answer::ng();
    }
}

std::vector<Unsolicited> Radio::tick(std::uint32_t baud) {
    const Millis now = clock_.now();
    // State 2 is a running cycle; it ends in state 1, tuner on, and drops the transmitter with it.
    if (state_.tuner == 2 && now >= tuneEnds_) {
        state_.tuner = 1;
        state_.transmitting = false;
        noteStatus();
    }
    std::vector<Unsolicited> out;
    if (!scope_.running() || now < nextSweep_) return out;
    const auto [lo, hi] = Scope::range(scope_, state_);
    std::optional<AudioSpectrum> heard;
    if (audio_) {
        std::vector<std::int16_t> latest(AudioSpectrum::kSize);
        audio_->recent(latest);
        heard = AudioSpectrum::of(latest);
    }
    const Bytes amplitudes = spectrum_.sweep(lo, hi, state_, scope_, now, heard ? &*heard : nullptr);
    // In centred mode the frames carry the centre frequency and half the span; otherwise they
    // carry the lower and upper edge.
    const std::uint64_t second = scope_.centred() ? scope_.halfSpan : hi;
    const std::uint64_t first = scope_.centred() ? state_.current().hz : lo;
    std::size_t bytes = 0;
    for (auto& body : Scope::waveFrames(scope_, first, second, amplitudes, options_.scopeSingleFrame)) {
        // Counted before the body is moved away. A body of 50 bytes takes 55 on the line, and the
        // total helps to set the pause before the next sweep.
        bytes += body.size() + 5;  // preamble, addresses, end
        out.push_back({scope_.client, std::move(body)});
    }
    // Counted from now, not from the last due time, so a late tick does not cause a burst of
    // sweeps.
    nextSweep_ = now + Scope::interval(scope_, bytes, baud);
    return out;
}

void Radio::powerOff() {
    state_.transmitting = false;
    if (state_.tuner == 2) state_.tuner = 1;
    scope_.output = false;
    noteStatus();
}

void Radio::turnDial(long hz) {
    auto& vfo = state_.current();
    // Signed, so that a large step down goes negative instead of wrapping: 7074000 - 8000000 gives
    // -926000, and the dial stays where it was.
    const auto target = static_cast<long long>(vfo.hz) + hz;
    if (target > 0 && inAny(model().receive, static_cast<std::uint64_t>(target))) vfo.hz = static_cast<std::uint64_t>(target);
}

void Radio::panelMode(std::uint8_t m, std::uint8_t filter) {
    auto& vfo = state_.current();
    vfo.mode = m;
    // Any other filter number keeps the present filter.
    if (filter >= 1 && filter <= 3) vfo.filter = filter;
    if (!mode::takesData(m)) vfo.data = false;
    noteStatus();
}

bool Radio::canTransmit() const { return inAny(model().transmit, state_.transmitVfo().hz); }

}  // namespace rigsim
