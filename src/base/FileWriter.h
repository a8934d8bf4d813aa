// TFileWriter: a file written by a thread of its own, so that whoever hands it bytes never waits
// for the disk. Used to save the receive area (a new file, complete or not at all) and to capture
// received bytes (appended). Qt-free; the operating-system calls live in FileWriter_<os>.cpp.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/SysUtils.h"

// A failed file operation: the system's error code and its text.
class EFileError : public Exception {
 public:
  EFileError(std::string message, int code) : Exception(std::move(message)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// The system's text for an error code.
std::string SystemErrorText(int code);

class TFileWriter {
 public:
  enum TMode {
    // The bytes go to a temporary file beside the target, renamed over it by Commit; until
    // then (and when anything fails) the target is untouched.
    fmReplace,
    // The bytes are appended to the target, created when missing.
    fmAppend,
  };

  // Opens the file and starts the writing thread; raises EFileError when the file can't be made.
  TFileWriter(std::string path, TMode mode);
  // Writes what is queued (fmAppend) or discards the unfinished file (fmReplace), then closes.
  ~TFileWriter();
  TFileWriter(const TFileWriter&) = delete;
  TFileWriter& operator=(const TFileWriter&) = delete;

  const std::string& Path() const { return path_; }

  // Queues bytes; never waits for the disk. Taken by nothing once the writer failed, or when
  // the queue would grow past maxQueued: then the writer fails with ENOBUFS, all bytes queued
  // before being written.
  void Write(std::string_view bytes);
  // Bytes queued and not yet written.
  std::size_t Queued() const;
  // fmReplace: once all is written, flush to the disk and rename over the target.
  void Commit();
  // Everything asked for is done: committed (fmReplace) or all written (fmAppend), or failed.
  bool Idle() const;
  bool Committed() const;
  // The first failure's code (0: none) and the bytes written to the file before it.
  int ErrorCode() const;
  unsigned long long Written() const;

  // Called once, on the writing thread, when the writer fails. Set before the first Write.
  std::function<void()> OnFailure;

  static constexpr std::size_t kDefaultMaxQueued = 256u << 20;
  void SetMaxQueued(std::size_t bytes) { maxQueued_ = bytes; }

 private:
  void Run();
  void Fail(int code);

  std::string path_;
  std::string tempPath_;
  TMode mode_;
  int fd_ = -1;
  std::size_t maxQueued_ = kDefaultMaxQueued;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::string queue_;
  bool writing_ = false;
  bool commit_ = false;
  bool committed_ = false;
  bool stop_ = false;
  int error_ = 0;
  unsigned long long written_ = 0;
  std::thread thread_;
};

// Operating-system file calls behind TFileWriter; each returns 0 or the system's error code.
namespace FileOs {
int OpenAppend(const std::string& path, int& fd);
// A new file beside path, with the target's permissions when it exists.
int CreateBeside(const std::string& path, int& fd, std::string& tempPath);
// Writes all bytes or fails; written gets what went out.
int WriteAll(int fd, std::string_view bytes, std::size_t& written);
int Sync(int fd);
int Close(int fd);
int Rename(const std::string& from, const std::string& to);
void Remove(const std::string& path);
}  // namespace FileOs
