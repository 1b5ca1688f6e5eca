/*
 * Gives the tests their temporary folders, whole-file reads and writes, runs of the program under
 * test, and picture comparisons. A run passes all its input and output through files in its
 * folder, which are read back once the child has ended. Pictures are decoded by gd into owning
 * handles, so both comparison functions release them on every return path. Failures come back as
 * empty values, null or -1 instead of failing a test here.
 */
#include "tests/test_support.hpp"

#include <gd.h>
#include <cstdio>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

std::string makeTempDir(const std::string& tag) {
  std::string tmpl = (std::filesystem::temp_directory_path() / ("vorl-" + tag + "-XXXXXX")).string();
  // mkdtemp overwrites the six X characters in place, so it needs a writable, zero-terminated
  // copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream o(path, std::ios::binary);
  o << text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

RunResult runVorl(const std::string& dir, const std::vector<std::string>& args,
                  const std::string& stdinText, int timeoutSeconds) {
  RunResult r;
  // The child opens these paths after the change into dir, so dir must be absolute: with "a", it
  // would look for a/a/.stdin.
  std::string inPath = dir + "/.stdin", outPath = dir + "/.stdout", errPath = dir + "/.stderr";
  writeFile(inPath, stdinText);
  // timeout(1) guards against a run that never ends.
  std::vector<std::string> argv = {"timeout", std::to_string(timeoutSeconds), VORL_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers refer into argv's strings, so argv must be complete before this loop and stay
  // unchanged until the spawn.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
  // Files, unlike pipes, cannot fill up and block the child while the parent sits in waitpid.
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string cwd = std::filesystem::current_path().string();
  // The child inherits the working folder, which belongs to the whole test process; other threads
  // must not rely on relative paths until it is restored.
  std::filesystem::current_path(dir);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "timeout", &fa, nullptr, cargv.data(), environ);
  std::filesystem::current_path(cwd);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int st = 0;
  waitpid(pid, &st, 0);
  // A run stopped by the time limit gives 124, timeout's own exit status.
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

namespace {

// Reads a file with one of gd's loaders; null when it cannot be read.
gdImagePtr readWith(const std::string& path, gdImagePtr (*load)(FILE*)) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  gdImagePtr im = load(f);
  std::fclose(f);
  return im;
}

}  // namespace

gdImageStruct* readPngFile(const std::string& path) { return readWith(path, gdImageCreateFromPng); }
gdImageStruct* readJpegFile(const std::string& path) { return readWith(path, gdImageCreateFromJpeg); }

void ImgDel::operator()(gdImageStruct* im) const {
  if (im) gdImageDestroy(im);
}

Img readImageFile(const std::string& path) {
  unsigned char magic[4] = {0, 0, 0, 0};
  if (FILE* fp = std::fopen(path.c_str(), "rb")) {
    if (std::fread(magic, 1, 4, fp) < 2) magic[0] = 0;
    std::fclose(fp);
  }
  if (magic[0] == 0x89 && magic[1] == 'P') return Img(readWith(path, gdImageCreateFromPng));
  if (magic[0] == 0xFF && magic[1] == 0xD8) return Img(readWith(path, gdImageCreateFromJpeg));
  if (magic[0] == 'G' && magic[1] == 'I') return Img(readWith(path, gdImageCreateFromGif));
  return nullptr;
}

std::string imagePixels(const std::string& path) {
  Img im = readImageFile(path);
  if (!im) return {};
  const int w = gdImageSX(im.get()), h = gdImageSY(im.get());
  // The size keeps a 2x3 picture apart from a 3x2 one with the same pixel sequence.
  std::string s = std::to_string(w) + "x" + std::to_string(h) + ":";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int p = gdImageGetTrueColorPixel(im.get(), x, y);
      // Appended by length because pixel bytes may be zero; the result is binary, not printable.
      s.append(reinterpret_cast<const char*>(&p), sizeof p);
    }
  return s;
}

long differingPixels(const std::string& a, const std::string& b) {
  Img x = readImageFile(a), y = readImageFile(b);
  // The null tests must come first, as gdImageSX and gdImageSY dereference the image.
  if (!x || !y || gdImageSX(x.get()) != gdImageSX(y.get()) || gdImageSY(x.get()) != gdImageSY(y.get())) return -1;
  long diff = 0;
  for (int j = 0; j < gdImageSY(x.get()); ++j)
    for (int i = 0; i < gdImageSX(x.get()); ++i)
      if (gdImageGetTrueColorPixel(x.get(), i, j) != gdImageGetTrueColorPixel(y.get(), i, j)) ++diff;
  return diff;
}

std::vector<int> processesIn(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<int> pids;
  std::error_code ec;
  // The cwd links in /proc hold resolved paths, so dir must be resolved too or a symlinked temp
  // folder would never match.
  const fs::path want = fs::canonical(dir, ec);
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end during the scan or deny access to its link; it is then skipped.
    std::error_code ec2;
    fs::path cwd = fs::read_symlink(e.path() / "cwd", ec2);
    if (!ec2 && cwd == want) pids.push_back(std::stoi(name));
  }
  return pids;
}
