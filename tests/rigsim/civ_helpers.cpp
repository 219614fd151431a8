/*
 * Turns hex text into bytes and back and lets a test talk to the engine in hex. A command body is
 * wrapped in a frame, given to the engine, and the returned bytes are cut into frames again, of
 * which only the bodies are kept.
 */
#include "civ_helpers.hpp"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "models.hpp"

namespace rigsim::test {

Bytes hex(std::string_view text) {
    Bytes out;
    std::istringstream in{std::string(text)};
    std::string word;
    while (in >> word) {
        // Two characters per word are required, so a slip such as "0 3" or "0304" in a test stops
        // it at once.
        if (word.size() != 2) throw std::invalid_argument("not a hex byte: " + word);
        out.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return out;
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
    std::string out;
    char buf[4];
    for (const auto b : bytes) {
        // The separating space goes before every byte but the first, so the text compares equal
        // without trimming.
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
        out += buf;
    }
    return out;
}

std::vector<Frame> framesIn(std::span<const std::uint8_t> bytes) {
    FrameSplitter splitter;
    std::vector<Frame> frames;
    for (const auto b : bytes)
        if (auto f = splitter.push(b)) frames.push_back(std::move(*f));
    return frames;
}

EngineOptions Rig::defaults() {
    EngineOptions o;
    o.radio.model = findModel("ic7300");
    o.radio.address = 0x94;
    // A fixed seed makes each run draw the same random numbers.
    o.radio.seed = 7;
    return o;
}

std::vector<std::string> Rig::ask(std::string_view body, std::uint8_t to) {
    const Bytes frame = buildFrame(to, kController, hex(body));
    std::vector<std::string> answers;
    for (const auto& f : framesIn(engine.receive(frame))) answers.push_back(hexOf(f.body));
    return answers;
}

std::string Rig::answer(std::string_view body) {
    const auto answers = ask(body);
    // No answer or several give a text that matches no expected body, so the comparison fails and
    // shows the count.
    if (answers.size() != 1) return "<" + std::to_string(answers.size()) + " answers>";
    return answers[0];
}

}  // namespace rigsim::test
