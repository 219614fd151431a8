// The ranked list of serial ports offered to the user and to the connect
// logic: the radio's CI-V port first.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kvn {

struct PortInfo {
    std::string port;
    std::string name;
    bool icom = false;  // likely a radio's CI-V port
    int score = 0;      // not sent to the page
};

void to_json(nlohmann::ordered_json& j, const PortInfo& p);

// The number in a port name: COM12 → 12, /dev/ttyUSB3 → 3; 0 when none.
int portNum(const std::string& name);

// Scores, flags and sorts: best score first, then by port number.
void rankPorts(std::vector<PortInfo>& ports);

// Devices of this machine plus KVN_EXTRA_PORTS ("path=Friendly name;…"),
// ranked. Listed afresh on every call.
std::vector<PortInfo> listPorts();

// The listed port with this name, letter case ignored.
std::optional<PortInfo> portByName(const std::vector<PortInfo>& ports, const std::string& name);

}  // namespace kvn
