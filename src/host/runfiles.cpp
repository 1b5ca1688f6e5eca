#include "host/runfiles.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Children and files, in fixed tables the handler can walk without taking a
// lock or allocating.
constexpr int kChildSlots = 512;
std::atomic<pid_t> gChild[kChildSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads the tables without locks");

constexpr int kFileSlots = 64;
constexpr size_t kPathLen = 4096;
struct FileSlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 to be removed on a stop
  char path[kPathLen];
};
FileSlot gFile[kFileSlots];

std::once_flag gInstalled;

extern "C" void onStopSignal(int sig) {
  // Only async-signal-safe calls: kill, unlink, sigaction, raise.
  const int savedErrno = errno;
  for (auto& c : gChild) {
    pid_t p = c.load(std::memory_order_relaxed);
    if (p > 0) kill(p, SIGTERM);
  }
  for (auto& f : gFile)
    if (f.state.load(std::memory_order_acquire) == 2) unlink(f.path);
  // The signal ends the process as it would have without this handler: it
  // is pending until the handler returns, and is then taken as by default.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  errno = savedErrno;
}

void installOnce() {
  std::call_once(gInstalled, [] {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
    for (int s : kStopSignals) {
      struct sigaction old {};
      if (sigaction(s, nullptr, &old) != 0) continue;
      // Ignored (a background job, nohup) or taken by someone else: left so.
      if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
      sigaction(s, &sa, nullptr);
    }
  });
}

bool writeInPlace(const std::string& path, const std::function<bool(std::FILE*)>& write) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = write(f);
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace

void stopWithRun(pid_t pid) {
  if (pid <= 0) return;
  installOnce();
  for (auto& c : gChild) {
    pid_t free = 0;
    if (c.compare_exchange_strong(free, pid)) return;
  }
}

void forgetChild(pid_t pid) {
  if (pid <= 0) return;
  for (auto& c : gChild) {
    pid_t p = pid;
    c.compare_exchange_strong(p, 0);
  }
}

int removeOnStop(const std::string& path) {
  if (path.empty() || path.size() >= kPathLen) return -1;
  installOnce();
  for (int n = 0; n < kFileSlots; ++n) {
    int free = 0;
    if (!gFile[n].state.compare_exchange_strong(free, 1)) continue;
    std::memcpy(gFile[n].path, path.c_str(), path.size() + 1);
    gFile[n].state.store(2, std::memory_order_release);
    return n;
  }
  return -1;
}

void forgetFile(int slot) {
  if (slot >= 0 && slot < kFileSlots) gFile[slot].state.store(0, std::memory_order_release);
}

std::string replacingTempName(const std::string& path) {
  return path + "." + std::to_string(static_cast<long long>(getpid())) + ".tmp";
}

bool writeReplacing(const std::string& path, const std::function<bool(std::FILE*)>& write) {
  struct stat st {};
  const bool exists = lstat(path.c_str(), &st) == 0;
  if (exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) return writeInPlace(path, write);
  const std::string tmp = replacingTempName(path);
  const int slot = removeOnStop(tmp);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    // No file can be made beside it (a folder without write permission):
    // the file itself is written, as before.
    forgetFile(slot);
    return writeInPlace(path, write);
  }
  if (exists) fchmod(fd, st.st_mode & 07777);
  std::FILE* f = fdopen(fd, "wb");
  bool ok = false;
  if (!f) {
    close(fd);
  } else {
    ok = write(f);
    ok = std::fflush(f) == 0 && !std::ferror(f) && ok;
    ok = std::fclose(f) == 0 && ok;
  }
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  forgetFile(slot);
  return ok;
}
