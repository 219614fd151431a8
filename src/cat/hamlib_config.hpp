// The Hamlib settings the page sends with each connect.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "common/error.hpp"

namespace kvn {

struct HamlibConfig {
    int model = 0;         // Hamlib model number
    std::string name;      // maker and model as chosen in the page
    int baud = 0;          // 0: the model's default
    std::string ptt;       // "RIG", "RTS", "DTR" or "NONE"
    std::string pttPort;   // keying port when it is not the radio's
    std::string extra;     // passed to rigctld as --set-conf
};

// Reads the JSON object; a member of the wrong type is an error.
Result<HamlibConfig> decodeHamlibConfig(const nlohmann::json& j);

}  // namespace kvn
