// SPDX-License-Identifier: GPL-3.0-or-later
// File helpers shared by the tests that write files: a private folder, whole-file reads and
// writes, and a folder's names. No Qt.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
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

// A fresh folder under /tmp for as long as the object lives.
class TTempDir {
 public:
  explicit TTempDir(const std::string& name) : path_(MakeTempDir(name)) {
    if (path_.empty()) throw std::runtime_error("mkdtemp failed");
  }
  ~TTempDir() { RemoveTree(path_); }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  std::filesystem::path Path() const { return path_; }

 private:
  std::string path_;
};
