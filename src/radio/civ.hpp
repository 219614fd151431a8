// CI-V framing as far as the back end needs it: cutting a byte stream into
// frames, the few frames it builds itself, hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kPreamble = 0xFE;
inline constexpr std::uint8_t kEnd = 0xFD;
inline constexpr std::uint8_t kController = 0xE0;

// Collects bytes into frames ending at FD, passing each on as it came.
// Bytes that never reach an FD are dropped once more than `maxLen` have piled
// up, and so is the rest of that run up to the next preamble, so the frame
// after a burst of noise arrives alone.
class FrameSplitter {
public:
    explicit FrameSplitter(std::size_t maxLen) : maxLen_(maxLen) {}

    template <typename OnFrame>
    void feed(std::span<const std::uint8_t> bytes, OnFrame&& onFrame) {
        for (auto b : bytes) {
            if (skipping_ && b != kPreamble) continue;
            skipping_ = false;
            acc_.push_back(b);
            if (b == kEnd) {
                onFrame(std::span<const std::uint8_t>(acc_));
                acc_.clear();
            } else if (acc_.size() > maxLen_) {
                acc_.clear();
                skipping_ = true;
            }
        }
    }

private:
    std::size_t maxLen_;
    Bytes acc_;
    bool skipping_ = false;
};

// FE FE addr E0 body… FD
Bytes civFrame(std::uint8_t addr, std::initializer_list<std::uint8_t> body);

// N × FE (N by speed) followed by a power-on frame for every non-zero address.
Bytes wakeUpSequence(int baud, std::span<const std::uint8_t> addrs);
std::size_t wakeUpLength(int baud);

// The frames in a text of hexadecimal lines: blanks inside a line are
// ignored; a line counts when it decodes, holds more than 4 bytes, starts
// with FE and ends with FD. Other lines are skipped.
std::vector<Bytes> parseFrameLines(std::string_view text);

std::string toHexLower(std::span<const std::uint8_t> bytes);
std::optional<Bytes> fromHex(std::string_view text);

}  // namespace kvn
