// The heap in large pages. Most of a run's memory is the image and the
// encoders' buffers, touched once page by page; where the system gives
// transparent huge pages on request, every first touch of 2 MB is one page
// fault instead of 512.
#include "host/memory.hpp"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

void heapInLargePages() {
#if defined(__linux__) && defined(__GLIBC__)
  // Large blocks (the encoders' buffers) stay in the heap rather than in
  // mappings of their own, and freed memory stays in it.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // The heap grown at once to its working size, and advised as a whole: a
  // later growth of the heap is a mapping of its own, without the advice.
  mallopt(M_TOP_PAD, 34 << 20);
  void* p = std::malloc(30 << 20);
  mallopt(M_TOP_PAD, 1 << 20);
  if (!p) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t lo = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  const uintptr_t hi = reinterpret_cast<uintptr_t>(sbrk(0));
  // Without huge pages (or with them off) the call fails and nothing changes.
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
  std::free(p);
#endif
}
