// Finding the radio: candidate ports and speeds, the probe, switching a
// sleeping radio on, and the messages that tell the user what to check.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "radio/link.hpp"
#include "radio/ports.hpp"

namespace kvn {

// Opens a session on a port at a speed (loops not started).
PortResult<std::shared_ptr<Session>> openSession(RadioLink& link, const std::string& port, int baud);

// Connects to the radio over the network with the stored settings and makes
// that the current network session.
Result<std::unique_ptr<SerialPort>> openLanPort(RadioLink& link);

// The port as the session drives it: a Yaesu model gets the CAT adapter.
std::unique_ptr<SerialPort> radioTransport(RadioLink& link, std::unique_ptr<SerialPort> port);

// The reply object of a successful connect, or the user's error.
Result<nlohmann::ordered_json> radioConnect(RadioLink& link, const std::string& port, int baud,
                                            const std::string& addr);

Result<void> radioPower(RadioLink& link, bool on, const std::string& port, int baud);

// The port on which to try a power-on, or empty.
std::string powerPort(const RadioLink& link, const std::string& requested, const std::vector<PortInfo>& candidates);

// Candidate ports for a connect, in the order to try them.
std::vector<PortInfo> candidatePorts(RadioLink& link, const std::string& requested, const std::vector<PortInfo>& listed);

void saveLastPort(const RadioLink& link, const std::string& name);
std::string loadLastPort(const RadioLink& link);

}  // namespace kvn
