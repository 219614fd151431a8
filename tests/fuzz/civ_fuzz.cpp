// Any bytes from the radio and any text posted to /api/tx: the splitter and
// the frame-line parser must neither crash nor hand on a malformed frame.
#include <cstdlib>

#include "radio/civ.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kvn::FrameSplitter splitter(2048);
    std::size_t half = size / 2;
    auto check = [](std::span<const std::uint8_t> f) {
        if (f.empty() || f.back() != kvn::kEnd || f.size() > 2049) std::abort();
    };
    splitter.feed(std::span(data, half), check);
    splitter.feed(std::span(data + half, size - half), check);

    auto text = std::string_view(reinterpret_cast<const char*>(data), size);
    for (auto& f : kvn::parseFrameLines(text))
        if (f.size() <= 4 || f.front() != kvn::kPreamble || f.back() != kvn::kEnd) std::abort();
    return 0;
}
