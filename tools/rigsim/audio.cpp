/*
 * Supplies and records the simulator's audio as 16-bit mono at kAudioRate. On the way out,
 * loadWav() mixes a file to mono and resample() brings it to that rate; Playlist then loops over
 * such files, while TestSignal generates sound without any. On the way in, TxRecorder puts
 * numbered packets back in order and hands them to a WavWriter. Its owner must call poll() as time
 * passes and flush() at the end, or packets behind a gap stay unwritten.
 */
#include "audio.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace rigsim {
namespace {

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::int16_t clip(double v) { return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

constexpr std::uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

}  // namespace

std::expected<std::vector<std::int16_t>, std::string> loadWav(const std::string& path) {
    const auto fail = [&](const std::string& why) { return std::unexpected(path + ": " + why); };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open");
    const std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::string(d.begin(), d.begin() + 4) != "RIFF" || std::string(d.begin() + 8, d.begin() + 12) != "WAVE")
        return fail("not a WAV file");
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    for (std::size_t at = 12; at + 8 <= d.size();) {
        const std::string id(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at) + 4);
        // A chunk that claims more bytes than the file holds is cut to what is there, so a
        // truncated recording still loads.
        const std::size_t size = std::min<std::size_t>(le32(&d[at + 4]), d.size() - at - 8);
        const std::uint8_t* body = &d[at + 8];
        if (id == "fmt " && size >= 16) {
            format = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
            // The extensible format keeps the real sample format in the first two bytes of its
            // sub-format field, at offset 24.
            if (format == kExtensible && size >= 26) format = le16(body + 24);
        } else if (id == "data") {
            data = body;
            dataSize = size;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    if (!data || channels == 0 || rate == 0) return fail("no format or no data chunk");
    const bool pcm = format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!pcm && !(format == kFloat && bits == 32))
        return fail("only PCM (8, 16, 24 or 32 bit) and 32-bit float samples are supported");
    const std::size_t width = bits / 8, frames = dataSize / (width * channels);
    std::vector<std::int16_t> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::uint8_t* s = data + (i * channels + c) * width;
            double v;  // full scale 1.0
            if (format == kFloat) {
                float f;
                std::uint32_t u = le32(s);
                std::memcpy(&f, &u, 4);
                v = f;
            } else if (bits == 8) {
                // 8-bit WAV samples are unsigned with silence at 128, unlike the wider ones.
                v = (s[0] - 128) / 128.0;
            } else {
                std::int32_t x = 0;
                // Places the sample at the top of 32 bits so that its sign bit lands in bit 31. A
                // 24-bit sample uses shifts 8, 16 and 24; 16-bit 0x4000 becomes 0x40000000, which
                // is 0.5.
                for (std::size_t b = 0; b < width; ++b) x |= static_cast<std::int32_t>(s[b]) << (8 * (b + 4 - width));
                v = x / 2147483648.0;
            }
            sum += v;
        }
        // Averaging the channels keeps a full-scale stereo file within range.
        mono[i] = clip(sum / channels * 32768.0);
    }
    if (rate != kAudioRate) return resample(mono, static_cast<int>(rate), kAudioRate);
    return mono;
}

// Each output sample is a Hann-windowed sinc over the input around its
// position, cut off below the lower of the two Nyquist frequencies.
std::vector<std::int16_t> resample(std::span<const std::int16_t> in, int fromRate, int toRate) {
    if (fromRate == toRate || in.empty()) return {in.begin(), in.end()};
    constexpr int kHalfTaps = 16;
    const double step = static_cast<double>(fromRate) / toRate;
    const double cutoff = std::min(1.0, static_cast<double>(toRate) / fromRate) * 0.95;  // of the input Nyquist
    // A lower cutoff needs a wider window. From 48000 to 16000 the cutoff is 0.95 / 3, about
    // 0.317, and the reach about 50.5 input samples on either side.
    const double reach = kHalfTaps / cutoff;
    const auto count = static_cast<std::size_t>(static_cast<double>(in.size()) / step);
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double pos = static_cast<double>(i) * step;
        const auto first = static_cast<long>(std::ceil(pos - reach)), last = static_cast<long>(std::floor(pos + reach));
        double acc = 0;
        // Positions outside the input are skipped and so count as silence, which fades the first
        // and last output samples.
        for (long k = std::max(first, 0L); k <= last && k < static_cast<long>(in.size()); ++k) {
            const double x = static_cast<double>(k) - pos;
            const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x * cutoff) / (std::numbers::pi * x * cutoff);
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / reach);
            // The factor cutoff keeps the level: the sinc widens as the cutoff falls, so its plain
            // sum would grow.
            acc += in[static_cast<std::size_t>(k)] * sinc * window * cutoff;
        }
        out[i] = clip(acc);
    }
    return out;
}

Playlist::Playlist(std::vector<std::vector<std::int16_t>> files) : files_(std::move(files)) {
    // read() takes a sample before it checks for the end of a file, so an empty one would be read
    // out of bounds.
    std::erase_if(files_, [](const auto& f) { return f.empty(); });
}

void Playlist::read(std::span<std::int16_t> out) {
    for (auto& s : out) {
        if (files_.empty()) {
            s = 0;
            continue;
        }
        s = files_[file_][at_];
        // Moves to the next file and, after the last, back to the first.
        if (++at_ == files_[file_].size()) at_ = 0, file_ = (file_ + 1) % files_.size();
    }
}

void TestSignal::read(std::span<std::int16_t> out) {
    std::normal_distribution<double> noise(0.0, 300.0);
    for (auto& s : out) {
        // The sample count runs on between calls, so the tones join without a jump at block
        // borders.
        const double t = static_cast<double>(n_++) / kAudioRate;
        double v = noise(rng_);
        for (double hz : {700.0, 1500.0, 2200.0}) v += 2500.0 * std::sin(2 * std::numbers::pi * hz * t);
        // The 1000 Hz tone sounds in the first half of each second and pauses in the second half.
        if (static_cast<long>(t * 2) % 2 == 0) v += 4000.0 * std::sin(2 * std::numbers::pi * 1000.0 * t);
        s = clip(v);
    }
}

WavWriter::WavWriter(const std::string& path) {
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) throw std::runtime_error("cannot create " + path);
    // Writes the header at once, so a recording without samples is still a valid WAV file.
    append({});
}

WavWriter::~WavWriter() {
    if (f_) std::fclose(f_);
}

void WavWriter::append(std::span<const std::uint8_t> samples) {
    // Counts whole 16-bit samples; a trailing odd byte is dropped here and in the write below.
    bytes_ += static_cast<std::uint32_t>(samples.size() & ~std::size_t{1});
    std::fseek(f_, 0, SEEK_END);
    std::fwrite(samples.data(), 1, samples.size() & ~std::size_t{1}, f_);
    std::uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The sizes are rewritten after each append, so the file can be read while recording goes on.
    // With 200 bytes of samples this field is 236 and the data size 200.
    put32(4, 36 + bytes_);
    put32(24, kAudioRate);
    put32(28, kAudioRate * 2);
    h[32] = 2;
    h[34] = 16;
    std::memcpy(h + 36, "data", 4);
    put32(40, bytes_);
    std::fseek(f_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, f_);
    std::fflush(f_);
}

void TxRecorder::push(std::uint16_t counter, std::span<const std::uint8_t> samples, Millis now) {
    if (!next_) next_ = counter;
    // The 16-bit difference survives the counter's wrap. With 0xFFFE expected, counter 1 is 3
    // ahead and is kept, while 0xFFFD gives 0xFFFF and is dropped as late.
    if (static_cast<std::uint16_t>(counter - *next_) >= 0x8000) return;  // already written or skipped
    // emplace() leaves an entry with the same counter as it is, so a repeated packet is not stored
    // twice.
    held_.emplace(counter, std::vector<std::uint8_t>(samples.begin(), samples.end()));
    drain();
    if (held_.empty()) stuckSince_.reset();
    else if (!stuckSince_) stuckSince_ = now;
}

void TxRecorder::poll(Millis now) {
    if (stuckSince_ && now - *stuckSince_ >= kGiveUp) {
        skipGap();
        drain();
        // Packets left over stand behind another gap, which gets a full waiting time of its own.
        stuckSince_ = held_.empty() ? std::nullopt : std::optional(now);
    }
}

void TxRecorder::flush() {
    // Ends because skipGap() lands on a held packet and drain() then removes at least that one.
    while (!held_.empty()) {
        skipGap();
        drain();
    }
    stuckSince_.reset();
}

void TxRecorder::drain() {
    for (auto it = held_.find(*next_); it != held_.end(); it = held_.find(*next_)) {
        wav_.append(it->second);
        held_.erase(it);
        ++*next_;
    }
}

// Moves on to the nearest packet that did arrive.
void TxRecorder::skipGap() {
    std::uint16_t best = 0xFFFF;
    // Measures the distance from the expected counter, not the counter itself, so the order holds
    // across the wrap. With 10 expected and 13 and 15 held, the nearest is 3 ahead and 13 comes
    // next. Nothing is written for the lost packets, so the recording gets shorter by them.
    for (const auto& [counter, samples] : held_) best = std::min<std::uint16_t>(best, static_cast<std::uint16_t>(counter - *next_));
    if (!held_.empty()) *next_ = static_cast<std::uint16_t>(*next_ + best);
}

}  // namespace rigsim
