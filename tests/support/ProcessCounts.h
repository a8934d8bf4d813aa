// The process's open descriptors and threads, counted to show that nothing leaks, and the
// descriptors open on one file.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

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

// The descriptors of this process open on path (links followed), each with its open flags.
inline std::vector<int> FlagsOfDescriptorsOn(const std::string& path) {
  std::vector<int> flags;
  std::error_code ignored;
  const auto wanted = std::filesystem::weakly_canonical(path, ignored);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ignored);
    if (target != wanted) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string key;
    int value = 0;
    while (info >> key) {
      if (key == "flags:") {
        info >> std::oct >> value;
        flags.push_back(value);
        break;
      }
    }
  }
  return flags;
}
