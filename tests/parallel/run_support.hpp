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

// Number of differing pixels, or -1 when an image is missing or the sizes differ.
inline long differingPixels(const std::string& a, const std::string& b) {
  Img x = readImageFile(a), y = readImageFile(b);
  if (!x || !y || gdImageSX(x.get()) != gdImageSX(y.get()) || gdImageSY(x.get()) != gdImageSY(y.get())) return -1;
  long diff = 0;
  for (int j = 0; j < gdImageSY(x.get()); ++j)
    for (int i = 0; i < gdImageSX(x.get()); ++i)
      if (gdImageGetTrueColorPixel(x.get(), i, j) != gdImageGetTrueColorPixel(y.get(), i, j)) ++diff;
  return diff;
}

// Processes whose working folder is dir.
inline std::vector<int> processesIn(const std::string& dir) {
  std::vector<int> pids;
  std::error_code ec;
  const fs::path want = fs::canonical(dir, ec);
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec2;
    fs::path cwd = fs::read_symlink(e.path() / "cwd", ec2);
    if (!ec2 && cwd == want) pids.push_back(std::stoi(name));
  }
  return pids;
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
