// Serial ports of this machine: listing, opening, error classes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "radio/serial_port.hpp"

namespace kvn::platform {

struct SerialDevice {
    std::string port;  // what openSerial takes: COM7, /dev/ttyUSB0
    std::string name;  // the name the system shows for the device
};

// The serial devices present now, unranked.
std::vector<SerialDevice> enumerateSerialPorts();

// Raw 8N1 at `baud`, no flow control, DTR and RTS low, buffers purged, held
// exclusively.
PortResult<std::unique_ptr<SerialPort>> openSerial(const std::string& port, int baud);

// Opening failed because another program holds the port.
bool isBusy(const PortError& e);
// The port was closed or its device has disappeared.
bool isGone(const PortError& e);

}  // namespace kvn::platform
