// File helpers shared by the tests that write files: a private folder, whole-file reads and
// writes, a folder's names, the descriptors open on a file, and reproducible random bytes. No Qt.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// A fresh folder in the system's temporary folder, or "" when none could be made.
inline std::string MakeTempDir(const std::string& name) {
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto dir = base / ("tolvani-" + name + "-" + std::to_string(random() % 1000000));
    if (std::filesystem::create_directory(dir, error)) return dir.string();
  }
  return {};
}

inline void RemoveTree(const std::string& dir) {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The names in dir, sorted, without "." and "..".
inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
    out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string data(size, '\0');
  for (auto& b : data)
    b = static_cast<char>(rng());
  return data;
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
