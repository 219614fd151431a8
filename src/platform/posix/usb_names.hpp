#pragma once

#include <string>

namespace kvn::platform {

// The name shown for a USB serial device: vendor, product, the interface's
// own name, "PORT A"/"PORT B" for the first two interfaces of a multi-port
// bridge, the serial string, then the device node in brackets.
std::string friendlySerialName(const std::string& vendor, const std::string& product, const std::string& iface,
                               int interfaceNumber, int interfaceCount, const std::string& serial,
                               const std::string& node);

}  // namespace kvn::platform
