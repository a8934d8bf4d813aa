// A small file system that fills up: a tmpfs of a given size mounted on a fresh directory. Only
// root may mount; elsewhere Reason() says why there is none.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

class TSmallDisk {
 public:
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
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  std::string reason_;
  bool mounted_ = false;
};
