// The radio's receive audio (WAV files or a generated test signal) and a
// recorder for the audio it is asked to transmit; 16-bit mono at 48 kHz.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <map>
#include <optional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "clock.hpp"

namespace rigsim {

inline constexpr int kAudioRate = 48000;

// A WAV file as 48 kHz mono samples: PCM 8/16/24/32-bit or 32-bit float,
// channels mixed, other rates resampled. The error names the file and why.
std::expected<std::vector<std::int16_t>, std::string> loadWav(const std::string& path);

// Band-limited resampling (windowed sinc).
std::vector<std::int16_t> resample(std::span<const std::int16_t> in, int fromRate, int toRate);

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual void read(std::span<std::int16_t> out) = 0;
};

// The files one after the other, over and over.
class Playlist final : public AudioSource {
public:
    explicit Playlist(std::vector<std::vector<std::int16_t>> files);
    void read(std::span<std::int16_t> out) override;

private:
    std::vector<std::vector<std::int16_t>> files_;
    std::size_t file_ = 0, at_ = 0;
};

// What a receiver might hear: three steady tones (700, 1500 and 2200 Hz),
// a 1000 Hz tone keyed on and off every half second, and band noise.
class TestSignal final : public AudioSource {
public:
    explicit TestSignal(std::uint32_t seed) : rng_(seed) {}
    void read(std::span<std::int16_t> out) override;

private:
    std::mt19937 rng_;
    std::uint64_t n_ = 0;
};

// 16-bit mono 48 kHz WAV, its header kept up to date after every write so
// the file can be read while it grows.
class WavWriter {
public:
    explicit WavWriter(const std::string& path);  // throws std::runtime_error
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    void append(std::span<const std::uint8_t> littleEndianSamples);

private:
    std::FILE* f_ = nullptr;
    std::uint32_t bytes_ = 0;
};

// Puts transmit packets back in the order of their audio counter before
// writing them; a packet still missing after `kGiveUp` is skipped.
class TxRecorder {
public:
    static constexpr Millis kGiveUp{1000};
    explicit TxRecorder(const std::string& path) : wav_(path) {}
    ~TxRecorder() { flush(); }
    void push(std::uint16_t counter, std::span<const std::uint8_t> samples, Millis now);
    void poll(Millis now);
    void flush();  // writes everything held, gaps and all
    // Starts again with the next packet (a new transmit stream).
    void restart() { flush(), next_.reset(); }

private:
    void drain();
    void skipGap();
    WavWriter wav_;
    std::optional<std::uint16_t> next_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> held_;  // by counter, waiting for an earlier one
    std::optional<Millis> stuckSince_;
};

}  // namespace rigsim
