// Claiming the loopback port, or finding the copy of the program that
// already holds one.
#pragma once

#include <httplib.h>

#include "common/error.hpp"

namespace kvn {

inline constexpr int kFirstPort = 7300;
inline constexpr int kLastPort = 7320;

struct PortClaim {
    int ownPort = 0;    // bound on 127.0.0.1 for `server`
    int otherPort = 0;  // another copy answers there; nothing was bound
};

// Tries each port of [first, last] in order; a busy port whose occupant
// answers /api/hello as this program is a hand-over. With every port taken
// by others, the system picks one.
Result<PortClaim> claimPort(httplib::Server& server, int first = kFirstPort, int last = kLastPort);

// Whether 127.0.0.1:port answers /api/hello as this program (700 ms limit).
bool isOurInstance(int port);

}  // namespace kvn
