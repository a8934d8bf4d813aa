// TFileWriter: the queue and the writing thread.
#include "base/FileWriter.h"

#include <cerrno>

TFileWriter::TFileWriter(std::string path, TMode mode) : path_(std::move(path)), mode_(mode) {
  const int code = mode_ == fmAppend ? FileOs::OpenAppend(path_, fd_)
                                     : FileOs::CreateBeside(path_, fd_, tempPath_);
  if (code != 0) throw EFileError(SystemErrorText(code), code);
  thread_ = std::thread([this] { Run(); });
}

TFileWriter::~TFileWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // An unfinished replacement is abandoned; appended bytes are all written first.
    if (mode_ == fmReplace && !commit_) queue_.clear();
  }
  wake_.notify_all();
  thread_.join();
  if (fd_ >= 0) FileOs::Close(fd_);
  if (mode_ == fmReplace && !committed_) FileOs::Remove(tempPath_);
}

void TFileWriter::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  bool failed = false;
  {
    std::lock_guard lock(mutex_);
    if (error_ != 0 || commit_) return;
    if (queue_.size() + bytes.size() > maxQueued_) {
      // The disk does not keep up: stop with everything taken so far still to be written.
      error_ = ENOBUFS;
      failed = true;
    } else {
      queue_.append(bytes);
    }
  }
  if (failed) {
    if (OnFailure) OnFailure();
    return;
  }
  wake_.notify_one();
}

std::size_t TFileWriter::Queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void TFileWriter::Commit() {
  {
    std::lock_guard lock(mutex_);
    if (mode_ != fmReplace) return;
    commit_ = true;
  }
  wake_.notify_one();
}

bool TFileWriter::Idle() const {
  std::lock_guard lock(mutex_);
  if (writing_) return false;
  if (error_ != 0) return error_ != ENOBUFS || queue_.empty();
  return queue_.empty() && (!commit_ || committed_);
}

bool TFileWriter::Committed() const {
  std::lock_guard lock(mutex_);
  return committed_;
}

int TFileWriter::ErrorCode() const {
  std::lock_guard lock(mutex_);
  return error_;
}

unsigned long long TFileWriter::Written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

void TFileWriter::Fail(int code) {
  {
    std::lock_guard lock(mutex_);
    if (error_ != 0) return;
    error_ = code;
  }
  if (OnFailure) OnFailure();
}

void TFileWriter::Run() {
  std::string batch;
  for (;;) {
    bool commitNow = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] {
        return stop_ || !queue_.empty() || (commit_ && !committed_ && error_ == 0);
      });
      // After a failure nothing more goes to the file; an overflow still writes what it took.
      if (error_ != 0 && error_ != ENOBUFS) queue_.clear();
      if (queue_.empty()) {
        if (commit_ && !committed_ && error_ == 0) {
          commitNow = true;
          writing_ = true;
        } else if (stop_ || error_ != 0) {
          return;
        } else {
          continue;
        }
      } else {
        batch.swap(queue_);
        writing_ = true;
      }
    }
    int code = 0;
    std::size_t written = 0;
    if (commitNow) {
      code = FileOs::Sync(fd_);
      if (code == 0) {
        code = FileOs::Close(fd_);
        fd_ = -1;
      }
      if (code == 0) code = FileOs::Rename(tempPath_, path_);
    } else {
      code = FileOs::WriteAll(fd_, batch, written);
      batch.clear();
    }
    {
      std::lock_guard lock(mutex_);
      written_ += written;
      writing_ = false;
      if (commitNow && code == 0) committed_ = true;
    }
    if (code != 0) Fail(code);
  }
}
