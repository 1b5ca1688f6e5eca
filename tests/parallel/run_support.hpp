#pragma once
// Helpers of the tests that run the program in worker processes: a folder
// that stops what was left running in it, image comparison, process lookup.
#include <signal.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gd.h>

#include "tests/test_support.hpp"

namespace runsupport {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

inline Words concat(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Temporary files a run left in dir or dir/images.
inline std::vector<std::string> tempLeftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& sub : {std::string(), std::string("/images")}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + sub, ec)) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".tmp") || name.rfind("args-", 0) == 0) out.push_back(name);
    }
  }
  return out;
}

struct Dir {
  std::string path;
  explicit Dir(const std::string& tag = "tiles") : path(makeTempDir(tag)) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    // Whatever a failed test left running there is stopped by its pid.
    for (int pid : processesIn(path)) kill(pid, SIGKILL);
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string at(const std::string& rel) const { return path + "/" + rel; }
  bool has(const std::string& rel) const { return fs::exists(at(rel)); }
};

}  // namespace runsupport
