// Hamlib's rigctld as a child process, and its line protocol on loopback.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cat/hamlib_config.hpp"
#include "cat/line_conn.hpp"
#include "common/error.hpp"
#include "common/sync.hpp"
#include "platform/platform.hpp"

namespace kvn {

// What the capability dump tells about the radio; an empty set means
// "unknown".
struct RigCaps {
    std::set<std::string> modes, getLevel, getFunc;
    std::vector<int> preamp, att;
    bool rit = false;
    long long maxHz = 0;
};

std::filesystem::path hamlibDir();
std::filesystem::path hamlibBin(const std::string& name);

int freeTCPPort();
std::string rigErr(int code);
std::string field(const std::vector<std::string>& lines, const std::string& key);
RigCaps parseCaps(const std::vector<std::string>& lines);

// The command line for a radio on `port` (radio port, TCP port, options).
std::vector<std::string> rigctldArgs(const HamlibConfig& cfg, const std::string& port, int tcpPort);

struct RigReply {
    std::vector<std::string> lines;
    int code = 0;       // rigctld's result code; -1 for a transport failure
    std::string error;  // empty on success
};

class Rigctld {
public:
    // Starts the daemon for `port` and connects to it within 8 s.
    static Result<std::unique_ptr<Rigctld>> start(const std::string& port, const HamlibConfig& cfg);
    ~Rigctld();

    // One command in extended-response mode, with one deadline for the
    // whole exchange. A transport failure reconnects once.
    RigReply exchange(const std::string& cmd, std::chrono::milliseconds limit);
    // Asks the daemon to quit, then kills it after 400 ms.
    void stop();
    // The daemon's last three output lines, joined with " · ".
    std::string lastLog();
    Signal& dead() { return *dead_; }

private:
    Rigctld() = default;
    void resync();
    void collect(std::string_view text);

    std::unique_ptr<platform::ChildProcess> cmd_;
    std::shared_ptr<Signal> dead_ = std::make_shared<Signal>();
    std::mutex mu_;  // one exchange at a time
    LineConn conn_;
    std::mutex lmu_;
    std::string logb_;
    std::thread waiter_;
};

// rigctl -l, parsed, filtered and sorted (computed once per process).
struct HamlibModel {
    int id;
    std::string mfg, model, status;
};
struct HamlibModels {
    std::vector<HamlibModel> models;
    std::string error;
    std::string version;
};
const HamlibModels& loadHamlibModels();
std::vector<HamlibModel> parseModelList(const std::string& listing);

}  // namespace kvn
