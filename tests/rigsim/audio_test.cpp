// WAV files in every common form become 48 kHz mono samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "audio.hpp"
#include "receive_audio.hpp"

namespace rigsim::test {
namespace {

namespace fs = std::filesystem;

// A WAV file with the given format fields and raw sample bytes.
std::string writeWav(const std::string& name, std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits, const std::vector<std::uint8_t>& data) {
    // The process id keeps test runs going on side by side from writing the same file. The caller
    // gets the path and removes the file.
    const auto path = (fs::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".wav")).string();
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The RIFF size counts everything after its own field: 4 bytes for "WAVE", 24 for the format
    // chunk with its header, 8 for the data header, which makes 36, and then the samples.
    u32(36 + static_cast<std::uint32_t>(data.size()));
    out << "WAVEfmt ";
    u32(16);
    // The two products are the bytes per second and the bytes per sample frame. For 48000 Hz,
    // stereo, 16 bits they come to 192000 and 4.
    u16(format), u16(channels), u32(rate), u32(rate * channels * bits / 8), u16(static_cast<std::uint16_t>(channels * bits / 8)), u16(bits);
    out << "data";
    u32(static_cast<std::uint32_t>(data.size()));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
}

// Puts the low byte of each sample first, as WAV stores it. The cast to unsigned before the shift
// keeps the sign out of the high byte's arithmetic: -2 is 0xFFFE and becomes FE FF.
std::vector<std::uint8_t> le16(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> out;
    for (auto s : samples) out.push_back(static_cast<std::uint8_t>(s)), out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    return out;
}

TEST(Wav, SampleFormatsBecomeSixteenBitMono) {
    const float half = 0.5f, quarter = -0.25f;
    // The float case needs the raw bytes of the numbers, so they are copied in rather than
    // converted: two samples of four bytes each.
    std::vector<std::uint8_t> floats(8);
    std::memcpy(floats.data(), &half, 4);
    std::memcpy(floats.data() + 4, &quarter, 4);
    struct Case {
        const char* name;
        std::uint16_t format, channels, bits;
        std::vector<std::uint8_t> data;
        std::vector<std::int16_t> samples;
    };
    // The expected values follow from each format. Stereo is averaged: (1000 + 3000) / 2 = 2000.
    // Eight-bit samples are unsigned around 0x80, so 0xC0 is 64 steps of 256, or 16384, and 0x00
    // is -32768. In 24 bits the low byte comes first and the top 16 bits count: 0x400000 gives
    // 0x4000 = 16384, and 0xE00000 gives -8192. Floats scale by 32768, so 0.5 gives 16384.
    for (const auto& c : {
             Case{"pcm16", 1, 1, 16, le16({1, -2, 32767}), {1, -2, 32767}},
             Case{"stereo", 1, 2, 16, le16({1000, 3000, -100, -300}), {2000, -200}},
             Case{"pcm8", 1, 1, 8, {0x80, 0xC0, 0x00}, {0, 16384, -32768}},
             Case{"pcm24", 1, 1, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xE0}, {16384, -8192}},
             Case{"float", 3, 1, 32, floats, {16384, -8192}},
         }) {
        const auto path = writeWav(c.name, c.format, c.channels, kAudioRate, c.bits, c.data);
        const auto samples = loadWav(path);
        // The result must be checked before it is dereferenced below; on failure it holds the
        // error text instead.
        ASSERT_TRUE(samples) << samples.error();
        EXPECT_EQ(*samples, c.samples) << c.name;
        fs::remove(path);
    }
}

TEST(Wav, OtherRatesAreResampledKeepingPitchAndLevel) {
    // Left and right carry the same tone, so averaging them to mono leaves the amplitude at 10000.
    std::vector<std::int16_t> tone(12000 * 2);  // one second at 12 kHz, stereo
    for (std::size_t i = 0; i < 12000; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 12000));
    const auto path = writeWav("tone12k", 1, 2, 12000, 16, le16(tone));
    const auto samples = loadWav(path);
    fs::remove(path);
    ASSERT_TRUE(samples) << samples.error();
    // 12000 frames at a quarter of the output rate must become exactly four times as many samples.
    ASSERT_EQ(samples->size(), 48000u);
    int crossings = 0;
    double peak = 0;
    for (std::size_t i = 1000; i < 47000; ++i) {  // away from the ends
        // A sine changes sign twice per period, so the crossings measure its pitch. Zero counts as
        // positive here, so a sample that lands on zero is not counted twice.
        crossings += ((*samples)[i - 1] < 0) != ((*samples)[i] < 0);
        peak = std::max(peak, std::abs(static_cast<double>((*samples)[i])));
    }
    // 46000 of the 48000 samples are looked at, which holds about 1916 crossings of a 1000 Hz
    // tone. A tone played at the wrong rate would be off by far more than 4.
    EXPECT_NEAR(crossings, 2 * 1000 * 46000 / 48000, 4);
    EXPECT_NEAR(peak, 10000, 300);
}

TEST(Wav, WhatCannotBePlayedIsNamed) {
    struct Case {
        std::string path;
        const char* why;
    };
    // The first file has the PCM format code but an unusual sample width, the second a usual width
    // but a different format code. Both checks must lead to the same refusal.
    const auto twelveBit = writeWav("twelve", 1, 1, kAudioRate, 12, {0, 0});
    const auto alaw = writeWav("alaw", 6, 1, 8000, 8, {0, 0});
    const auto text = (fs::temp_directory_path() / "rigsim-text.wav").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // loadWav opens it.
    std::ofstream(text) << "hello";
    for (const auto& c : {Case{"/nonexistent/a.wav", "cannot open"}, Case{text, "not a WAV"},
                          Case{twelveBit, "only PCM"}, Case{alaw, "only PCM"}}) {
        const auto samples = loadWav(c.path);
        ASSERT_FALSE(samples);
        // The message must name the file as well as the reason, so that a user with several files
        // knows which one to look at.
        EXPECT_NE(samples.error().find(c.path), std::string::npos) << samples.error();
        EXPECT_NE(samples.error().find(c.why), std::string::npos) << samples.error();
    }
    for (const auto& p : {twelveBit, alaw, text}) fs::remove(p);
}

TEST(Playlist, FilesFollowEachOtherOverAndOver) {
    Playlist list({{1, 2, 3}, {}, {7, 8}});
    // The list holds five samples in all, so twelve make two full rounds and two samples of a
    // third. The empty file in the middle must add nothing and must not stop the playing.
    std::vector<std::int16_t> out(12);
    list.read(out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{1, 2, 3, 7, 8, 1, 2, 3, 7, 8, 1, 2}));
}

// 0, 1, 2, ... 9999 over and over.
Playlist ramp() {
    // Each sample's value is its own position modulo 10000, so a test can tell from a value where
    // in the stream it came from. The highest value, 9999, fits in 16 bits.
    std::vector<std::int16_t> file(10000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::int16_t>(i);
    return Playlist({file});
}

TEST(ReceiveAudio, PlaysOnTheClockFromItsFirstListenerAndKeepsTwoSeconds) {
    using namespace std::chrono_literals;
    ManualClock clock;
    auto source = ramp();
    ReceiveAudio heard(source, clock);
    clock.advance(5s);  // nobody listens yet: nothing plays
    // The first advance() starts the playing, so the five seconds before it count for nothing and
    // the position is still 0.
    EXPECT_EQ(heard.advance(), 0u);
    clock.advance(100ms);
    // 100 ms at 48 samples per millisecond.
    EXPECT_EQ(heard.advance(), 4800u);
    std::vector<std::int16_t> block(960);
    ASSERT_TRUE(heard.copy(960, block));
    EXPECT_EQ(block.front(), 960);
    EXPECT_EQ(block.back(), 1919);
    // The block would end at 4960, beyond the 4800 samples played so far. A block is given whole
    // or not at all.
    EXPECT_FALSE(heard.copy(4000, block)) << "not played yet";

    std::vector<std::int16_t> latest(6000);  // more than has played: silence first
    heard.recent(latest);
    // 6000 wanted less 4800 played leaves 1200 samples of silence. Index 1200 is the ramp's own
    // first sample, also 0, so the 1 at index 1201 is what proves the alignment.
    EXPECT_EQ(latest[1199], 0);
    EXPECT_EQ(latest[1200], 0);
    EXPECT_EQ(latest[1201], 1);
    EXPECT_EQ(latest.back(), 4799);

    clock.advance(2s);
    EXPECT_EQ(heard.advance(), 100800u);
    // With 100800 played and 96000 kept, the oldest sample still held is number 4800.
    EXPECT_FALSE(heard.copy(4000, block)) << "older than two seconds";
    ASSERT_TRUE(heard.copy(100800 - 960, block));
    EXPECT_EQ(block.back(), static_cast<std::int16_t>(100799 % 10000));

    clock.advance(10s);  // held up: the gap is skipped, not made up at once
    // The position moves on by the full 480000 samples although only the last 96000 can be kept.
    // Anything before 484800 is gone, which the next two checks probe from both sides.
    EXPECT_EQ(heard.advance(), 580800u);
    EXPECT_FALSE(heard.copy(100800, block));
    ASSERT_TRUE(heard.copy(580800 - 2 * kAudioRate, block));
}

TEST(ReceiveAudio, MarkersReplaceTheAudioOnTheirSchedule) {
    using namespace std::chrono_literals;
    ManualClock clock;
    auto source = ramp();
    // The third argument is the distance between markers in samples, so they begin at 0, 4800,
    // 9600 and so on.
    ReceiveAudio heard(source, clock, 4800);
    heard.advance();
    // 250 ms is 12000 samples, enough to cover the marker at 9600 and the ramp on both sides of
    // it.
    clock.advance(250ms);
    heard.advance();
    std::vector<std::int16_t> around(40);
    ASSERT_TRUE(heard.copy(9600 - 10, around));
    for (std::size_t i = 0; i < around.size(); ++i) {
        const auto at = 9600 - 10 + i;
        const bool inMarker = at >= 9600 && at < 9600 + ReceiveAudio::kMarkerLength;
        // Within a marker the sign follows the absolute sample number: even positions are
        // positive, odd ones negative. Outside it the ramp goes on as if nothing had been
        // replaced, so markers take the place of audio and do not push it back.
        const std::int16_t expected = inMarker ? (at % 2 == 0 ? ReceiveAudio::kMarkerLevel : -ReceiveAudio::kMarkerLevel)
                                               : static_cast<std::int16_t>(at % 10000);
        EXPECT_EQ(around[i], expected) << "sample " << at;
    }
    // A marker that begins exactly at the given position counts. From 4801 the one at 4800 is
    // past, so the next is 9600. Without a marker distance there is no answer.
    EXPECT_EQ(heard.markerFrom(0), 0u);
    EXPECT_EQ(heard.markerFrom(4801), 9600u);
    EXPECT_EQ(ReceiveAudio(source, clock).markerFrom(0), std::nullopt);
}

TEST(AudioSpectrum, ASineShowsAtItsFrequencyAtItsLevel) {
    struct Case {
        double hz, amplitude;
    };
    for (const auto& c : {Case{1000, 32768}, Case{2187.5, 3277}, Case{300, 328}}) {
        std::vector<std::int16_t> samples(AudioSpectrum::kSize);
        // At full scale the rounded peak is 32768, one more than a 16-bit sample can hold, hence
        // the clamp.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(std::clamp(
                std::lround(c.amplitude * std::sin(2 * std::numbers::pi * c.hz * static_cast<double>(i) / kAudioRate)), -32768L, 32767L));
        const auto spectrum = AudioSpectrum::of(samples);
        const auto& bins = spectrum.bins();
        const auto peak = std::ranges::max_element(bins) - bins.begin();
        EXPECT_NEAR(static_cast<double>(peak) * AudioSpectrum::kBinHz, c.hz, AudioSpectrum::kBinHz) << c.hz;
        // The power around the tone, against a full-scale sine (1.0): 0, -20, -40 dB.
        const double db = 10 * std::log10(spectrum.between(c.hz - 30, c.hz + 30) / 1.5);
        // Amplitude ratios take a factor of 20 where power ratios take 10: 3277 / 32768 is about a
        // tenth, so -20 dB either way.
        EXPECT_NEAR(db, 20 * std::log10(c.amplitude / 32768), 0.5) << c.hz;
        // Well above the tone the power must be at least 60 dB down, so a strong signal does not
        // smear over its neighbours.
        EXPECT_LT(spectrum.between(c.hz + 200, c.hz + 3000), 1e-6 * spectrum.between(c.hz - 30, c.hz + 30)) << c.hz;
    }
}

}  // namespace
}  // namespace rigsim::test
