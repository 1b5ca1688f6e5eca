// Inputs that are not plain files: a named pipe without a writer, a device, a
// folder. Opening one never waits; each is refused with "<name>: not a plain
// file" and the run goes on (or stops) as it does when the file is missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "host/imagefile.hpp"
#include "host/inputfile.hpp"
#include "host/textfile.hpp"
#include "tests/test_support.hpp"
#include "tests/view/xvfb.hpp"

namespace fs = std::filesystem;

namespace {

// Runs f on a thread and waits up to `seconds`. A call still held in the open
// of the pipe at `fifo` is let go by opening the pipe for writing, so that the
// test ends either way; false then.
template <class F>
bool endsInTime(F f, const std::string& fifo, double seconds = 5) {
  auto done = std::async(std::launch::async, f);
  if (done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready) return true;
  const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  done.wait();
  if (w >= 0) ::close(w);
  return false;
}

// Image files under dir (by path relative to it) with their bytes.
std::map<std::string, std::string> images(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".jpg" || ext == ".png" || ext == ".gif"))
      out[fs::relative(e.path(), dir).string()] = readFile(e.path().string());
  }
  return out;
}

struct RunOutcome {
  int status = -2;  // -2: did not end in time (stopped by pid)
  std::string err;
  std::string out;
  std::map<std::string, std::string> images;
};

// Runs vorl in dir with stdin from /dev/null; a run that has not ended after
// `seconds` is stopped by its pid.
RunOutcome runBounded(const std::string& dir, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, double seconds) {
  std::vector<std::string> argv = {VORL_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOutcome r;
  {
    xtest::Child c(xtest::spawnWith(argv, env, dir + "/.out", dir + "/.err", dir));
    if (c.pid < 0) return r;
    int st = -1;
    if (xtest::waitEnded(c.pid, seconds, st)) {
      c.pid = -1;
      r.status = st;
    }
  }
  r.err = readFile(dir + "/.err");
  r.out = readFile(dir + "/.out");
  r.images = images(dir);
  return r;
}

}  // namespace

// The opening helpers themselves: nothing waits, only a plain file opens.
TEST(InputFiles, OnlyPlainFilesOpenAndNothingWaits) {
  TempDir d("inputs");
  const std::string plain = d.path + "/plain.txt", fifo = d.path + "/pipe", sock = d.path + "/sock",
                    missing = d.path + "/missing.txt";
  writeFile(plain, "first\nsecond\n");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    std::string path;
    bool opens;
    bool refused;  // the not-a-plain-file message
  };
  const Case cases[] = {
      {plain, true, false},  {missing, false, false}, {fifo, false, true},
      {d.path, false, true}, {"/dev/null", false, true}, {sock, false, true},
  };
  for (const Case& c : cases) {
    const std::string want = c.refused ? c.path + ": not a plain file" : "";
    std::string err;
    int fd = -1;
    ASSERT_TRUE(endsInTime([&] { fd = openInputDescriptor(c.path, err); }, fifo)) << c.path;
    EXPECT_EQ(fd >= 0, c.opens) << c.path;
    EXPECT_EQ(err, want) << c.path;
    if (fd >= 0) {
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads of an opened file block as usual";
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "no started program inherits it";
      ::close(fd);
    }
    std::FILE* f = nullptr;
    ASSERT_TRUE(endsInTime([&] { f = openInputFile(c.path, err); }, fifo)) << c.path;
    EXPECT_EQ(f != nullptr, c.opens) << c.path;
    EXPECT_EQ(err, want) << c.path;
    if (f) std::fclose(f);
    // Text: read line by line; a refused or missing file gives a failed stream.
    std::vector<std::string> lines;
    ASSERT_TRUE(endsInTime(
        [&] {
          InputText t(c.path);
          err = t.err;
          for (std::string line; readTextLine(t.in, line, c.path);) lines.push_back(line);
        },
        fifo))
        << c.path;
    EXPECT_EQ(err, want) << c.path;
    const std::vector<std::string> none, both = {"first", "second"};
    EXPECT_EQ(lines, c.opens ? both : none) << c.path;
  }
  // The image reader names what it refused.
  std::string err;
  gdImagePtr im = nullptr;
  ASSERT_TRUE(endsInTime([&] { im = loadImageChecked(fifo, err, ImageKind::png); }, fifo));
  EXPECT_EQ(im, nullptr);
  EXPECT_EQ(err, fifo + ": not a plain file, not read as an image");
  ::close(s);
}

// Every input of the program as a named pipe: the run ends, says
// "<name>: not a plain file", and ends as the run without that file does,
// with the same images. The window inputs run under Xvfb.
TEST(InputFiles, PipesInPlaceOfInputsAreRefused) {
  struct Case {
    const char* name;
    const char* pipe;                // path of the pipe in the working folder
    std::vector<std::string> extra;  // arguments after "1850 60 20 2"
    int status;                      // of the run with the file missing
    bool window = false;
  };
  const Case cases[] = {
      {"palette image cfile:", "s.png", {"16", "x", "cfile:s.png"}, 0},
      {"default palette image", "pallet.jpg", {"16", "x"}, 0},
      {"default palette file", "esheep.flam3", {"16", "x"}, 0},
      {"palette file -cifile:", "p.flam3", {"16", "x", "-cifile:p.flam3"}, 0},
      {"favourites", "favorite.lst", {"16", "x"}, 0},
      {"fill image", "s.png", {"16", "x", "-colorfill:s.png"}, 0},
      {"texture", "s.png", {"16", "x", "-color3texture=s.png"}, 0},
      {"source image", "s.png", {"16", "x", "source5:s.png"}, 0},
      {"recolour file:", "s.png", {"16", "recolor", "file:s.png"}, 1},
      {"reused image", "images/vorl1.jpg", {"16", "reuse"}, 0},
      {"transition start image", "s.jpg", {"16:toimage3", "x", "-csfile:s.jpg"}, 1},
      {"transition end image", "e.jpg", {"16:toimage3", "x", "-cefile:e.jpg"}, 1},
      {"rebuild part image", "p2.png", {"16", "x", "-cpu4rebuild"}, 1},
      {"rebuild part image, threads", "p2.png", {"16", "x", "-cpu4rebuild", "-thr"}, 1},
      {"rebuild part text", "images/p1.txt", {"16", "x", "-cpu4rebuild", "-outtext"}, 1},
      {"rebuild part text, threads", "images/p1.txt", {"16", "x", "-cpu4rebuild", "-outtext", "-thr"}, 1},
      {"user file", "userfunc.lua", {"16", "x"}, 0},
      {"argument file", "args.txt", {"16", "x", "ARGSFROMFILE"}, 0},
      {"imported image", "images/vorl1.png", {"glimport0", "exit"}, 0, true},
      {"slide", "s1.jpg", {"slide0", "file:s.jpg", "exit"}, 1, true},
  };
  xtest::Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  for (const Case& c : cases) {
    std::vector<std::string> args = {"1850", "60", "20", "2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("-seed=1");
    const std::vector<std::string> env = c.window ? x.env() : std::vector<std::string>{};
    const double bound = c.window ? 60 : 20;
    auto run = [&](bool withPipe) {
      TempDir d("pipe-input");
      fs::create_directory(d.path + "/images");
      if (withPipe && mkfifo((d.path + "/" + c.pipe).c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << c.pipe;
      return runBounded(d.path, args, env, bound);
    };
    const RunOutcome missing = run(false), piped = run(true);
    if (piped.status == -2) {
      ADD_FAILURE() << c.name << ": the run waits for the pipe\n" << piped.err;
      continue;
    }
    EXPECT_EQ(missing.status, c.status) << c.name << "\n" << missing.err;
    EXPECT_EQ(piped.status, missing.status) << c.name << "\n" << piped.err;
    // Named on standard error, or in the line of an image that a run goes on without.
    EXPECT_NE((piped.err + piped.out).find(std::string(c.pipe) + ": not a plain file"), std::string::npos)
        << c.name << "\n" << piped.err << piped.out;
    EXPECT_TRUE(piped.images == missing.images) << c.name << ": other images than without the file";
  }
}
