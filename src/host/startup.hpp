#pragma once

#include <string>
#include <vector>

namespace kvn {

// The program: prepares the data folder and log, claims the port (or hands
// over to a running copy), serves the page, opens the window and runs until
// quit. Returns the process exit status.
int runProgram(const std::vector<std::string>& args);

}  // namespace kvn
