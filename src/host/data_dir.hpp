#pragma once

#include <filesystem>

namespace kvn {

// The per-user data folder "Korvane-Tarvik": under LOCALAPPDATA when set,
// else under the platform's per-user configuration folder.
std::filesystem::path appDataDir();

}  // namespace kvn
