// The process's memory as the benchmarks report it: the peak resident size
// so far and the resident size now, in kB.
#pragma once
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

// The peak resident size of the process so far (ru_maxrss).
inline long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The resident size now (the second word of /proc/self/statm, in pages); 0
// when it cannot be read.
inline long ResidentKilobytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const bool read = std::fscanf(f, "%ld %ld", &pages, &resident) == 2;
  std::fclose(f);
  return read ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}
