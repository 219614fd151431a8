/*
 * Turns single bytes into CI-V frames and builds frames from their parts. push() gathers the
 * unfinished frame in buf_ while preamble_ counts the FE bytes at its start; the two change
 * together, and as long as they are equal the frame is still in its preamble. A result comes back
 * only on the end byte of a frame that has both addresses.
 */
#include "frame.hpp"

namespace rigsim {

std::optional<Frame> FrameSplitter::push(std::uint8_t byte) {
    const bool inPreamble = !buf_.empty() && preamble_ == buf_.size();
    if (buf_.empty()) {
        if (byte == kPreamble) {
            buf_.push_back(byte);
            preamble_ = 1;
        }
        return std::nullopt;
    }
    if (inPreamble) {
        if (byte == kPreamble) {
            // A longer run of FE is swallowed without growing buf_, so an endless preamble takes
            // no more memory.
            if (preamble_ < kMaxPreamble) {
                buf_.push_back(byte);
                ++preamble_;
            }
            return std::nullopt;
        }
        if (preamble_ < 2 || byte == kEnd || byte == kJam) {  // a lone FE is noise
            buf_.clear();
            preamble_ = 0;
            return std::nullopt;
        }
        buf_.push_back(byte);
        return std::nullopt;
    }
    if (byte == kPreamble) {  // the frame in progress was cut short
        buf_.assign(1, byte);
        preamble_ = 1;
        return std::nullopt;
    }
    if (byte == kJam || buf_.size() >= kMaxFrame) {
        buf_.clear();
        preamble_ = 0;
        return std::nullopt;
    }
    buf_.push_back(byte);
    if (byte != kEnd) return std::nullopt;

    Frame frame;
    frame.raw = std::move(buf_);
    buf_.clear();
    // For FE FE 94 E0 FD, first is 2, to is 94, from is E0 and the body is empty.
    const std::size_t first = preamble_;
    preamble_ = 0;
    // FE FE to FD or FE FE FD: no source, so nobody to answer.
    if (frame.raw.size() < first + 3) return std::nullopt;
    frame.to = frame.raw[first];
    frame.from = frame.raw[first + 1];
    frame.body.assign(frame.raw.begin() + static_cast<std::ptrdiff_t>(first + 2), frame.raw.end() - 1);
    return frame;
}

Bytes buildFrame(std::uint8_t to, std::uint8_t from, std::span<const std::uint8_t> body) {
    Bytes out;
    out.reserve(body.size() + 5);
    for (const std::uint8_t b : {kPreamble, kPreamble, to, from}) out.push_back(b);
    for (const std::uint8_t b : body) out.push_back(b);
    out.push_back(kEnd);
    return out;
}

}  // namespace rigsim
