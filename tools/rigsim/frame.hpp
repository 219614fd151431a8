// CI-V framing: FE FE to from command [sub-command] [data] FD.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bcd.hpp"

namespace rigsim {

inline constexpr std::uint8_t kPreamble = 0xFE;
inline constexpr std::uint8_t kEnd = 0xFD;
inline constexpr std::uint8_t kJam = 0xFC;  // collision signal: the frame on the wire is void
inline constexpr std::uint8_t kOk = 0xFB;
inline constexpr std::uint8_t kNg = 0xFA;
inline constexpr std::uint8_t kBroadcast = 0x00;
inline constexpr std::uint8_t kController = 0xE0;

struct Frame {
    std::uint8_t to = 0;
    std::uint8_t from = 0;
    Bytes body;  // command byte onward, without the end byte; empty when the frame had none
    Bytes raw;   // the bytes as they came, preamble and end byte included
};

// Cuts a byte stream into frames. Bytes outside a frame (line noise, a lone
// FE) are dropped; an FE inside a frame starts a new one, because no data byte
// a controller sends can be FE; FC voids the frame in progress.
class FrameSplitter {
public:
    std::optional<Frame> push(std::uint8_t byte);

private:
    static constexpr std::size_t kMaxFrame = 512;
    static constexpr std::size_t kMaxPreamble = 256;
    Bytes buf_;
    std::size_t preamble_ = 0;  // FE bytes at the start of buf_
};

Bytes buildFrame(std::uint8_t to, std::uint8_t from, std::span<const std::uint8_t> body);

}  // namespace rigsim
