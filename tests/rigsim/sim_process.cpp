/*
 * Starts the simulator in its own temporary folder and waits up to five seconds for its first
 * line, leaving the announcement empty when none comes.
 */
#include "sim_process.hpp"

#include <stdlib.h>

#include <stdexcept>

namespace rigsim::test {

SimProcess::SimProcess(std::vector<std::string> extra) {
    char templ[] = "/tmp/rigsim-test-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp");
    dir_ = templ;
    link_ = (dir_ / "rig").string();
    std::vector<std::string> argv{RIGSIM_BINARY, "--link", link_, "--seed", "3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child_ = std::make_unique<ChildProcess>(argv, (dir_ / "stderr.txt").string());
    announcement_ = child_->readLine(std::chrono::seconds(5)).value_or("");
}

SimProcess::~SimProcess() {
    // The child goes first, since its link and its error output lie in the folder.
    child_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

}  // namespace rigsim::test
