/*
 * Builds CI-V frames and converts between bytes and hexadecimal text. wakeUpSequence joins a run
 * of preamble bytes, sized by wakeUpLength, with frames from civFrame. parseFrameLines decodes
 * each line through fromHex and keeps those shaped like a frame.
 */
#include "radio/civ.hpp"

namespace kvn {

// The body is copied unescaped, so an FD inside it would end the frame early for FrameSplitter.
// Address 0x94 with body 18 01 gives FE FE 94 E0 18 01 FD, 7 bytes.
Bytes civFrame(std::uint8_t addr, std::initializer_list<std::uint8_t> body) {
    Bytes f;
    f.reserve(body.size() + 5);
    for (auto b : {kPreamble, kPreamble, addr, kController}) f.push_back(b);
    for (auto b : body) f.push_back(b);
    f.push_back(kEnd);
    return f;
}

std::size_t wakeUpLength(int baud) {
    // The limits are exclusive: 19200 gives 50, 115200 gives 150.
    if (baud > 57600) return 150;
    if (baud > 19200) return 100;
    if (baud > 9600) return 50;
    return 25;
}

Bytes wakeUpSequence(int baud, std::span<const std::uint8_t> addrs) {
    Bytes out(wakeUpLength(baud), kPreamble);
    for (auto a : addrs) {
        if (a == 0x00) continue;
        auto on = civFrame(a, {0x18, 0x01});
        out.insert(out.end(), on.begin(), on.end());
    }
    return out;
}

std::vector<Bytes> parseFrameLines(std::string_view text) {
    std::vector<Bytes> frames;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string line(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::erase_if(line, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; });
        auto frame = fromHex(line);
        // The size test comes first because a blank line decodes to no bytes, and front() needs at
        // least one.
        if (frame && frame->size() > 4 && frame->front() == kPreamble && frame->back() == kEnd)
            frames.push_back(std::move(*frame));
    }
    return frames;
}

std::string toHexLower(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

std::optional<Bytes> fromHex(std::string_view text) {
    // Odd lengths fail, while empty text gives an empty result.
    if (text.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        // One bad digit rejects the whole text.
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

}  // namespace kvn
