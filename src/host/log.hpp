// The single diagnostic logger: "YYYY/MM/DD hh:mm:ss message" to standard
// error and, once the program owns its data folder, to log.txt.
#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>

namespace kvn {

spdlog::logger& logger();

// Adds the log file, emptied first. When it cannot be opened the log stays on
// standard error only.
void logToFile(const std::filesystem::path& file);

}  // namespace kvn
