// Connecting through Hamlib: a rigctld per candidate port until the radio
// answers, then a session whose port is the CI-V adapter.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace kvn {

class RadioLink;

Result<nlohmann::ordered_json> hamlibConnect(RadioLink& link, const std::string& port);

void handleHamlibModels(const httplib::Request& req, httplib::Response& res);
void handleHamlibConfig(RadioLink& link, const httplib::Request& req, httplib::Response& res);

}  // namespace kvn
