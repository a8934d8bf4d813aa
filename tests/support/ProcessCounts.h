// SPDX-License-Identifier: GPL-3.0-or-later
// The process's open descriptors, threads and memory, counted to show that nothing leaks, and
// the descriptors open on one file.
#pragma once

#include <cstring>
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

// A figure of this process in bytes from /proc/self/status, e.g. "VmRSS:" (resident memory)
// or "VmHWM:" (its peak); -1 when it is not there.
inline long long StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field))) * 1024;
  }
  return -1;
}
