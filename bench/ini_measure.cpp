// Peak heap and instruction counts of the INI libraries on the workloads of ini_peers.h. Built
// twice (bench/CMakeLists.txt):
//
//   ini_heap     peak heap of one document from its creation through its load: the largest sum
//                of live blocks, as requested and as held (malloc_usable_size), and the number
//                of allocations (realloc counts as one). This executable
//                replaces malloc to count; ini_counts does not, so the counting costs no
//                instructions there.
//   ini_counts   run under valgrind --tool=callgrind: one dump per library, operation and
//                workload (CALLGRIND_DUMP_STATS_AT, named "<library> <operation> <workload>").
//                Every operation runs once on the smallest workload first, so that one-time
//                costs (lazy binding of library calls) stay out of the figures, and starts on
//                a trimmed heap, so that none pays for the free blocks another one left.
#include <algorithm>
#include <cstring>

#include "bench/ini_peers.h"

#ifdef ZUL_INI_COUNT_HEAP
#include <malloc.h>

// ---- counting allocator: each block carries its requested size and whether it was counted ----

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
}

namespace {

constexpr size_t kHeader = 16;  // keeps the 16-byte alignment malloc promises
bool gCounting = false;
long long gRequested = 0, gHeld = 0, gPeakRequested = 0, gPeakHeld = 0, gAllocations = 0;

// What malloc would hold for the request alone: the header shifts the chunk size by exactly
// one 16-byte step.
long long held(void* raw) {
  return static_cast<long long>(malloc_usable_size(raw) - kHeader);
}

}  // namespace

extern "C" {

void* malloc(size_t n) noexcept {
  if (n > SIZE_MAX - kHeader)
    return nullptr;
  void* raw = __libc_malloc(n + kHeader);
  if (!raw)
    return nullptr;
  static_cast<size_t*>(raw)[0] = n;
  static_cast<size_t*>(raw)[1] = gCounting;
  if (gCounting) {
    ++gAllocations;
    gRequested += static_cast<long long>(n);
    gHeld += held(raw);
    gPeakRequested = std::max(gPeakRequested, gRequested);
    gPeakHeld = std::max(gPeakHeld, gHeld);
  }
  return static_cast<char*>(raw) + kHeader;
}

void free(void* p) noexcept {
  if (!p)
    return;
  void* raw = static_cast<char*>(p) - kHeader;
  if (static_cast<size_t*>(raw)[1]) {
    gRequested -= static_cast<long long>(static_cast<size_t*>(raw)[0]);
    gHeld -= held(raw);
  }
  __libc_free(raw);
}

void* calloc(size_t count, size_t size) noexcept {
  if (size != 0 && count > SIZE_MAX / size)
    return nullptr;
  void* p = malloc(count * size);
  if (p)
    memset(p, 0, count * size);
  return p;
}

void* realloc(void* p, size_t n) noexcept {
  if (!p)
    return malloc(n);
  void* q = malloc(n);
  if (!q)
    return nullptr;
  const size_t old = static_cast<size_t*>(static_cast<void*>(static_cast<char*>(p) - kHeader))[0];
  memcpy(q, p, std::min(n, old));
  free(p);
  return q;
}

// Nothing measured asks for aligned blocks; should something start to, the figures would be
// wrong, so it stops here rather than free()ing a block without a header.
void* aligned_alloc(size_t, size_t) noexcept {
  abort();
}
void* memalign(size_t, size_t) noexcept {
  abort();
}
int posix_memalign(void**, size_t, size_t) noexcept {
  abort();
}

}  // extern "C"

namespace inibench {
namespace {

template <class Lib>
void peakHeap(int which) {
  const Workload& w = workload(which);
  gRequested = gHeld = gPeakRequested = gPeakHeld = gAllocations = 0;
  gCounting = true;
  {
    Lib lib;
    if (!lib.load(w))
      abort();
    gCounting = false;
  }
  printf("heap %-10s %d %10lld %10lld %8lld\n", Lib::kName, which, gPeakRequested, gPeakHeld,
         gAllocations);
}

void run() {
  printf("heap library workload requested held allocations\n");
  for (int w = 0; w < kWorkloads; ++w) {
    peakHeap<Zulini>(w);
#ifdef ZUL_HAVE_SIMPLEINI
    peakHeap<SimpleIni>(w);
#endif
#ifdef ZUL_HAVE_INIPARSER
    peakHeap<IniParser>(w);
#endif
#ifdef ZUL_HAVE_INIH
    peakHeap<Inih>(w);
#endif
  }
}

}  // namespace
}  // namespace inibench

#else  // instruction counts

#include <malloc.h>
#include <valgrind/callgrind.h>

namespace inibench {
namespace {

const char* gOnly = nullptr;  // one library only, when named on the command line

// Runs the operation; when measuring, counts it alone in a dump of its own.
template <class F>
void count(bool measure, const char* library, const char* operation, int which, F op) {
  if (gOnly && strcmp(gOnly, library) != 0)
    return;
  if (!measure) {
    op();
    return;
  }
  char name[128];
  snprintf(name, sizeof name, "%s %s %d", library, operation, which);
  // The blocks other operations freed are consolidated now, not in the next large malloc of
  // whichever operation comes next.
  malloc_trim(0);
  CALLGRIND_ZERO_STATS;
  op();
  CALLGRIND_DUMP_STATS_AT(name);
}

template <class Lib>
void documentCounts(int which, bool measure) {
  if (gOnly && strcmp(gOnly, Lib::kName) != 0)
    return;
  const Workload& w = workload(which);
  count(measure, Lib::kName, "load", which, [&] {
    Lib lib;
    if (!lib.load(w))
      abort();
  });
  count(measure, Lib::kName, "load+read", which, [&] {
    Lib lib;
    if (!lib.load(w))
      abort();
    for (size_t i = 0; i < w.keys.size(); ++i) {
      if (!lib.read(w, i))
        abort();
    }
  });
  Lib loaded;
  if (!loaded.load(w))
    abort();
  count(measure, Lib::kName, "read-all", which, [&] {
    for (size_t i = 0; i < w.keys.size(); ++i) {
      if (!loaded.read(w, i))
        abort();
    }
  });
}

// A first pass over the smallest workload, not counted, takes the one-time costs.
void run() {
  for (int pass = 0; pass < 2; ++pass) {
    const bool measure = pass == 1;
    for (int w = 0; w < (measure ? kWorkloads : 1); ++w) {
      documentCounts<Zulini>(w, measure);
#ifdef ZUL_HAVE_SIMPLEINI
      documentCounts<SimpleIni>(w, measure);
#endif
#ifdef ZUL_HAVE_INIPARSER
      // iniparser takes 3 s to load 100,000 keys; under callgrind that would outlast the rest.
      if (w != 2)
        documentCounts<IniParser>(w, measure);
#endif
#ifdef ZUL_HAVE_INIH
      count(measure, Inih::kName, "load", w, [&] {
        Inih lib;
        if (!lib.load(workload(w)))
          abort();
      });
#endif
    }
  }
}

}  // namespace
}  // namespace inibench

#endif

int main(int argc, char** argv) {
#ifndef ZUL_INI_COUNT_HEAP
  if (argc > 1)
    inibench::gOnly = argv[1];
#else
  (void)argc;
  (void)argv;
#endif
  for (int w = 0; w < inibench::kWorkloads; ++w)
    inibench::workload(w);  // built before anything is measured
  inibench::run();
  return 0;
}
