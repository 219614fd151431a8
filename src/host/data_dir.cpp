/*
 * Picks the base folder, falling back when the variable is empty, and returns an absolute path
 * without creating anything.
 */
#include "host/data_dir.hpp"

#include "host/version.hpp"
#include "platform/platform.hpp"

namespace kvn {

std::filesystem::path appDataDir() {
    std::filesystem::path base = platform::getEnv("LOCALAPPDATA");
    if (base.empty()) base = platform::userConfigDir();
    return std::filesystem::absolute(base / kAppName);
}

}  // namespace kvn
