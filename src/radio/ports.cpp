/*
 * Builds the ranked port list that the page and the connect logic share. Devices from the system
 * and from the environment are merged, scored by friendly name and sorted, so the likeliest CI-V
 * port leads. Nothing is cached.
 */
#include "common/text.hpp"
#include "radio/ports.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/platform.hpp"
#include "platform/serial.hpp"

namespace kvn {

namespace {


bool has(const std::string& s, const char* needle) { return s.find(needle) != std::string::npos; }

int score(const std::string& name) {
    const std::string n = upper(name);
    // Tested first, because a second port also carries the radio's name and would otherwise score
    // 100 or more.
    if (has(n, "PORT B")) return 1;
    if ((has(n, "IC-") || has(n, "ICOM")) && (has(n, "CI-V") || has(n, "PORT A"))) return 120;
    if (has(n, "IC-7300") || has(n, "ICOM")) return 100;
    // A dual bridge is left out here, so with "USB" in its name it gets 10 and is not flagged.
    if (has(n, "CP210") && !has(n, "DUAL")) return 50;
    if (has(n, "USB")) return 10;
    return 0;
}

std::vector<platform::SerialDevice> extraPorts() {
    std::vector<platform::SerialDevice> out;
    std::stringstream list(platform::getEnv("KVN_EXTRA_PORTS"));
    // "a=Radio;;b" gives port a named "Radio" and port b named "b"; the empty item is skipped.
    for (std::string item; std::getline(list, item, ';');) {
        auto eq = item.find('=');
        std::string path = item.substr(0, eq);
        if (path.empty()) continue;
        std::string name = eq == std::string::npos ? "" : item.substr(eq + 1);
        out.push_back({path, name.empty() ? path : name});
    }
    return out;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const PortInfo& p) {
    j = nlohmann::ordered_json{{"port", p.port}, {"name", p.name}, {"icom", p.icom}};
}

int portNum(const std::string& name) {
    std::string n = upper(name);
    if (n.starts_with("COM")) {
        n = n.substr(3);
    } else {
        // A device path: its trailing number (/dev/ttyUSB12).
        auto digits = n.find_last_not_of("0123456789");
        n = digits == std::string::npos ? n : n.substr(digits + 1);
    }
    // Nine digits at most always fit an int, so std::stoi cannot overflow. A bare "COM" gives 0.
    if (n.empty() || n.size() > 9 || !std::all_of(n.begin(), n.end(), ::isdigit)) return 0;
    return std::stoi(n);
}

void rankPorts(std::vector<PortInfo>& ports) {
    for (auto& p : ports) {
        p.score = score(p.name);
        p.icom = p.score >= 50;
    }
    // Numbers are compared as numbers, so COM9 precedes COM10; ties keep their listing order.
    std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        if (a.score != b.score) return a.score > b.score;
        return portNum(a.port) < portNum(b.port);
    });
}

std::vector<PortInfo> listPorts() {
    std::vector<PortInfo> ports;
    auto add = [&](const platform::SerialDevice& d) {
        // The first entry for a path wins, so an extra port cannot rename one the system reports.
        bool seen = std::any_of(ports.begin(), ports.end(), [&](const PortInfo& p) { return p.port == d.port; });
        if (!seen) ports.push_back({d.port, d.name});
    };
    for (auto& d : platform::enumerateSerialPorts()) add(d);
    for (auto& d : extraPorts()) add(d);
    rankPorts(ports);
    return ports;
}

std::optional<PortInfo> portByName(const std::vector<PortInfo>& ports, const std::string& name) {
    const std::string n = upper(name);
    for (auto& p : ports)
        if (upper(p.port) == n) return p;
    return std::nullopt;
}

}  // namespace kvn
