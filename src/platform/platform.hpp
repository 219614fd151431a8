// Operating-system services behind one interface; posix/ and windows/ each
// implement every function declared here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace kvn::platform {

// Value of an environment variable, empty when unset.
std::string getEnv(const char* name);

// The user's per-user configuration folder: ~/.config (or XDG_CONFIG_HOME)
// on POSIX, the roaming application-data folder on Windows.
std::filesystem::path userConfigDir();

// Fills `out` from the operating system's cryptographic random source.
Result<void> secureRandom(std::span<std::byte> out);

// Browser executables to try, best first. Chromium-family browsers only;
// `preferChrome` puts the Chrome family before Edge.
std::vector<std::filesystem::path> browserCandidates(bool preferChrome);

// A started child process.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Blocks until the process has ended.
    virtual void wait() = 0;
    // Ends the process at once (the waiter still reaps it).
    virtual void kill() = 0;
};

struct ProcessOptions {
    std::filesystem::path workDir;  // empty: ours
    // Receives the child's standard output and standard error as they come,
    // from tasks of its own; unset: the output is discarded.
    std::function<void(std::string_view)> onOutput;
};

// Starts `exe` with `args` without waiting for it, without a console window.
// The child inherits no handles of ours (the listening socket and an open
// serial port must not outlive this process's use of them).
Result<std::unique_ptr<ChildProcess>> startProcess(const std::filesystem::path& exe,
                                                   const std::vector<std::string>& args,
                                                   ProcessOptions options = {});

// Runs `exe` to its end and returns its standard output.
Result<std::string> runCapture(const std::filesystem::path& exe, const std::vector<std::string>& args);

// The program `name` on the search path, or empty.
std::filesystem::path findOnPath(const std::string& name);

// The folder of the running executable, or empty when it cannot be learned.
std::filesystem::path executableDir();

// Socket option for a listening socket that no other program may share:
// a second bind to the same port must fail. POSIX: SO_REUSEADDR only (no
// SO_REUSEPORT), so restarts do not wait for TIME_WAIT; Windows:
// SO_EXCLUSIVEADDRUSE.
void setExclusiveListen(std::intptr_t socket);

// Opens an address with the user's default handler; the result is ignored.
void openExternal(const std::string& address);

// Calls `fn` (from a task of its own) when the user or the system asks the
// process to end (Ctrl-C, SIGTERM, console close). Call before starting
// other threads.
void onTerminate(std::function<void()> fn);

}  // namespace kvn::platform
