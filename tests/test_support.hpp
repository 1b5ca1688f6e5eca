#pragma once
// Helpers shared by the test programs.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A fresh empty folder under the system temp directory, removed by the caller.
std::string makeTempDir(const std::string& tag);
// Writes text to a file, replacing it.
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// Runs the vorl executable in dir with args, stdin from stdinText (empty: /dev/null).
struct RunResult {
  int status = -1;       // exit status, or -1 when it did not exit normally
  std::string out, err;  // standard output and error
};
RunResult runVorl(const std::string& dir, const std::vector<std::string>& args,
                  const std::string& stdinText = "", int timeoutSeconds = 120);

// Reads a PNG or JPEG file with gd; null when it cannot be read.
struct gdImageStruct;
gdImageStruct* readPngFile(const std::string& path);
gdImageStruct* readJpegFile(const std::string& path);
// An image that destroys itself, read from a PNG, JPEG or GIF file (told
// apart by their first bytes); empty when it cannot be read.
struct ImgDel {
  void operator()(gdImageStruct* im) const;
};
using Img = std::unique_ptr<gdImageStruct, ImgDel>;
Img readImageFile(const std::string& path);
// The picture of an image file as text (size and every pixel), for comparing
// pictures whose files differ in their recipes; empty when unreadable.
std::string imagePixels(const std::string& path);

// Pixels in which two image files differ; -1 when one cannot be read or
// their sizes differ.
long differingPixels(const std::string& a, const std::string& b);

// Processes whose working folder is dir (what a run started there).
std::vector<int> processesIn(const std::string& dir);

// A fresh temporary folder, removed at the end of the scope.
struct TempDir {
  std::string path;
  explicit TempDir(const std::string& tag) : path(makeTempDir(tag)) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Makes a fresh temporary folder the working folder for a scope.
struct TempCwd {
  std::filesystem::path old, dir;
  explicit TempCwd(const std::string& tag) : old(std::filesystem::current_path()), dir(makeTempDir(tag)) {
    std::filesystem::current_path(dir);
  }
  ~TempCwd() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};
