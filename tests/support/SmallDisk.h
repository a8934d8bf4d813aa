// SPDX-License-Identifier: GPL-3.0-or-later
// A small file system that fills up. Linux: a tmpfs of the given size mounted on a fresh
// directory (only root may mount). Windows: a fresh folder on the drive named by
// TOLVANI_SMALL_DISK, which scripts/test-windows maps to a small tmpfs for Wine, used when the
// drive holds no more than the given size. Elsewhere Reason() says why there is none.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

// The codes the system gives for the file conditions the tests bring about.
#ifdef _WIN32
inline constexpr int kNoSuchFolderCode = ERROR_PATH_NOT_FOUND;
inline constexpr int kDiskFullCode = ERROR_DISK_FULL;
#else
inline constexpr int kNoSuchFolderCode = ENOENT;
inline constexpr int kDiskFullCode = ENOSPC;
#endif

class TSmallDisk {
 public:
#ifdef _WIN32
  explicit TSmallDisk(std::size_t bytes) {
    const char* drive = std::getenv("TOLVANI_SMALL_DISK");
    if (!drive || !*drive) {
      reason_ = "no small drive given (TOLVANI_SMALL_DISK)";
      return;
    }
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExA(drive, nullptr, &total, nullptr) || total.QuadPart > bytes) {
      reason_ = std::string("the drive ") + drive + " is missing or larger than asked";
      return;
    }
    std::error_code error;
    const auto dir = std::filesystem::path(drive) / ("disk-" + std::to_string(GetTickCount64()));
    if (!std::filesystem::create_directory(dir, error)) {
      reason_ = "no folder on " + std::string(drive);
      return;
    }
    dir_ = dir.string();
    mounted_ = true;
  }
  ~TSmallDisk() {
    std::error_code ignored;
    if (mounted_) std::filesystem::remove_all(dir_, ignored);
  }
#else
  explicit TSmallDisk(std::size_t bytes) {
    char dir[] = "/tmp/tolvani-disk-XXXXXX";
    if (!mkdtemp(dir)) {
      reason_ = std::string("mkdtemp: ") + std::strerror(errno);
      return;
    }
    dir_ = dir;
    if (geteuid() != 0) {
      reason_ = "mounting a size-limited tmpfs needs root";
      return;
    }
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir, "tmpfs", 0, options.c_str()) != 0) {
      reason_ = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~TSmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
#endif
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  bool Mounted() const {
    return mounted_;
  }
  const std::string& Reason() const {
    return reason_;
  }
  const std::string& Dir() const {
    return dir_;
  }

 private:
  std::string dir_;
  std::string reason_;
  bool mounted_ = false;
};
