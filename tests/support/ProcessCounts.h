// The process's open descriptors and threads, counted to show that nothing leaks.
#pragma once

#include <filesystem>

inline long CountEntries(const char* dir) {
  long n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
    ++n;
  return n;
}
inline long OpenDescriptors() {
  return CountEntries("/proc/self/fd");
}
inline long ThreadCount() {
  return CountEntries("/proc/self/task");
}
