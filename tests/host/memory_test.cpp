// The heap in large pages: after the call the heap's mapping carries the
// huge-page advice (VmFlags "hg" in /proc/self/smaps), where the system
// gives huge pages on request.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/memory.hpp"

namespace {

std::string readAll(const char* path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The VmFlags lines of the heap's mappings (the advice splits it in two).
std::string heapFlags() {
  std::istringstream in(readAll("/proc/self/smaps"));
  std::string line, flags;
  bool heap = false;
  while (std::getline(in, line)) {
    const size_t dash = line.find('-'), space = line.find(' ');
    if (dash != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash)  // a mapping's first line: start-end ...
      heap = line.find("[heap]") != std::string::npos;
    if (heap && line.rfind("VmFlags:", 0) == 0) flags += line + "\n";
  }
  return flags;
}

TEST(HeapInLargePages, HeapAdvised) {
  const std::string mode = readAll("/sys/kernel/mm/transparent_hugepage/enabled");
  if (mode.find("[madvise]") == std::string::npos && mode.find("[always]") == std::string::npos)
    GTEST_SKIP() << "no transparent huge pages on request here: " << mode;
  // The advice itself must be allowed (a container may refuse it).
  const size_t probe = 4 << 20;
  void* m = mmap(nullptr, probe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  const bool advised = madvise(m, probe, MADV_HUGEPAGE) == 0;
  munmap(m, probe);
  if (!advised) GTEST_SKIP() << "madvise(MADV_HUGEPAGE) is refused here";
  heapInLargePages();
  const std::string flags = heapFlags();
  ASSERT_FALSE(flags.empty()) << "no heap mapping";
  // Some part of it (from the block the call grows it with to its end).
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
  // The heap still serves allocations of every size.
  for (size_t n : {size_t(16), size_t(100000), size_t(40) << 20}) {
    void* p = std::malloc(n);
    ASSERT_NE(p, nullptr);
    static_cast<char*>(p)[n - 1] = 1;
    std::free(p);
  }
}

}  // namespace
