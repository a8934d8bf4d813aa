// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port's receive queue: the port's watcher thread appends what it drains from the
// device, the GUI thread takes from the front. It is bounded and never drops: when it is full the
// watcher stops reading until the GUI thread has made room. A ring, so that each byte is copied
// in once and out once however full it runs. Free of Qt; safe from both threads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

class TRxQueue {
 public:
  explicit TRxQueue(std::size_t capacity) : capacity_(capacity) {}
  TRxQueue(const TRxQueue&) = delete;
  TRxQueue& operator=(const TRxQueue&) = delete;

  std::size_t Capacity() const { return capacity_; }
  std::size_t Size() const;
  // How many more bytes it takes.
  std::size_t Room() const;

  // Appends at most Room() bytes of data; returns how many it took.
  std::size_t Append(const char* data, std::size_t size);

  struct TTaken {
    std::string Bytes;
    bool WasFull = false;  // the queue was full before: the watcher may read again
    bool Empty = false;    // nothing is left after this take
  };
  // Takes up to count bytes from the front.
  TTaken Take(std::size_t count);

  // Empties the queue; with release, gives its memory back too.
  void Clear(bool release = false);

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  // Allocated at the first append; only the pages written are ever touched, and an emptied
  // queue starts again at the front.
  std::unique_ptr<char[]> ring_;
  std::size_t head_ = 0;  // where the unread bytes begin
  std::size_t size_ = 0;
};
