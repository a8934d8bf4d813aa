// File helpers shared by the tests that write files: a private folder, whole-file reads and
// writes, and a folder's names. No Qt.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

// A fresh folder under /tmp, or "" when none could be made.
inline std::string MakeTempDir(const std::string& name) {
  std::string pattern = "/tmp/tolvani-" + name + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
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
