// A Yaesu radio's CAT port: ASCII commands ended by ";". A read repeats the
// command's prefix with the value, a set is silent, a command the radio does
// not know or whose parameters are wrong gets "?;".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "clock.hpp"
#include "engine.hpp"
#include "line_device.hpp"
#include "radio.hpp"

namespace rigsim {

class CatEngine final : public LineDevice {
public:
    CatEngine(const EngineOptions& options, const Clock& clock);

    void setLineSpeed(std::uint32_t baud) override { lineSpeed_ = baud; }
    Bytes receive(std::span<const std::uint8_t> bytes) override;
    Bytes poll() override;
    Radio& radio() override { return radio_; }

    Power power() const;
    const CatInfo& cat() const { return *radio_.model().cat; }

    // A Yaesu radio asleep (PS0;) wakes its processor on whatever it receives
    // and then obeys PS1; sent between one and two seconds later, as the
    // manual asks; a little slack either side.
    static constexpr Millis kWakeMin{900};
    static constexpr Millis kWakeMax{2500};

private:
    // One command without its ";", upper case; the answer with its ";", or "".
    std::string execute(const std::string& command);
    std::string sleeping(const std::string& command);

    std::string frequency(char vfo, std::string_view p);
    std::string mode(std::string_view p);
    std::string level(const std::string& name, std::string_view p);
    std::string flag(const std::string& name, std::string_view p, int max);
    std::string meter(std::string_view p);
    std::string clarifier(bool tx, std::string_view p);
    std::string information() const;
    int meterValue(std::uint8_t sub);
    void mirror();  // CAT settings the meters depend on, into the radio state
    void reportChanges(Bytes& out, bool fromCat);

    EngineOptions options_;
    const Clock& clock_;
    Radio radio_;
    std::set<std::string> rejected_;
    std::uint32_t lineSpeed_ = 0;
    std::string line_;  // characters of the command being received
    Power power_;
    Millis bootAt_{0};
    std::optional<Millis> wokenAt_;  // asleep: when something woke the processor
    std::map<std::string, int> levels_;  // in the radio's own units
    std::map<std::string, int> flags_;
    std::map<std::string, int, std::less<>> menu_;  // EX items
    std::map<Family, int> widths_;                  // SH0 width index per mode family
    bool autoInformation_ = false;
    Millis nextDialTurn_{0};
    int dialTurns_ = 0;
    std::uint64_t reportedHz_ = 0;
    std::string reportedMode_;
};

// The MD0x code of a VFO, and the VFO a code makes.
char catModeOf(const Vfo& vfo);
void applyCatMode(Vfo& vfo, char code);

}  // namespace rigsim
