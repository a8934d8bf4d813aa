// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port's receive queue.
#include "cport/device/RxQueue.h"

#include <algorithm>
#include <cstring>

// Keeps bytes in a fixed-size ring described by head_ and size_, from which Append derives its
// write position. Each method here holds mutex_ throughout, so a count from Size or Room may be
// outdated once returned.
std::size_t TRxQueue::Size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

std::size_t TRxQueue::Room() const {
  std::lock_guard lock(mutex_);
  return capacity_ - size_;
}

std::size_t TRxQueue::Append(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  const std::size_t n = std::min(size, capacity_ - size_);
  // Also keeps a capacity of zero away from the modulo below.
  if (n == 0) return 0;
  if (!ring_) ring_ = std::make_unique_for_overwrite<char[]>(capacity_);
  // With capacity 8, head_ 6 and size_ 1, tail is 7: three bytes go to 7, 0 and 1.
  const std::size_t tail = (head_ + size_) % capacity_;
  const std::size_t first = std::min(n, capacity_ - tail);
  std::memcpy(ring_.get() + tail, data, first);
  std::memcpy(ring_.get(), data + first, n - first);
  size_ += n;
  return n;
}

TRxQueue::TTaken TRxQueue::Take(std::size_t count) {
  TTaken taken;
  std::lock_guard lock(mutex_);
  // Must be read before size_ shrinks below.
  taken.WasFull = size_ >= capacity_;
  const std::size_t n = std::min(size_, count);
  if (n > 0) {
    const std::size_t first = std::min(n, capacity_ - head_);
    taken.Bytes.reserve(n);
    taken.Bytes.append(ring_.get() + head_, first);
    taken.Bytes.append(ring_.get(), n - first);
    head_ = (head_ + n) % capacity_;
    size_ -= n;
    if (size_ == 0) head_ = 0;
  }
  taken.Empty = size_ == 0;
  return taken;
}

void TRxQueue::Clear(bool release) {
  std::lock_guard lock(mutex_);
  // Take stays off the null ring because size_ becomes 0 under the same lock.
  if (release) ring_.reset();
  head_ = 0;
  size_ = 0;
}
