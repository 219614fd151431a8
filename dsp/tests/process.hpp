#pragma once
// Runs a command for the tests and collects its standard output and status.

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace kvn::dsp::test {

struct Run { int status; std::string out; };

inline Run run(const std::string& command) {
  Run r{-1, {}};
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline bool haveProgram(const std::string& name) { return run("command -v " + name).status == 0; }

}  // namespace kvn::dsp::test
