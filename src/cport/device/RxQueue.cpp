// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port's receive queue.
#include "cport/device/RxQueue.h"

#include <algorithm>

std::size_t TRxQueue::Size() const {
  std::lock_guard lock(mutex_);
  return SizeLocked();
}

std::size_t TRxQueue::Room() const {
  std::lock_guard lock(mutex_);
  return capacity_ - std::min(capacity_, SizeLocked());
}

std::size_t TRxQueue::Append(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  const std::size_t n = std::min(size, capacity_ - std::min(capacity_, SizeLocked()));
  bytes_.append(data, n);
  return n;
}

TRxQueue::TTaken TRxQueue::Take(std::size_t count) {
  TTaken taken;
  std::lock_guard lock(mutex_);
  const std::size_t size = SizeLocked();
  taken.WasFull = size >= capacity_;
  const std::size_t n = std::min(size, count);
  taken.Bytes.assign(bytes_, head_, n);
  head_ += n;
  // The front is given back once it holds more than the unread rest, so that taking in slices
  // costs no more than a copy of each byte once or twice.
  if (head_ == bytes_.size()) {
    bytes_.clear();
    head_ = 0;
  } else if (head_ > bytes_.size() / 2) {
    bytes_.erase(0, head_);
    head_ = 0;
  }
  taken.Empty = SizeLocked() == 0;
  return taken;
}

void TRxQueue::Clear(bool release) {
  std::lock_guard lock(mutex_);
  bytes_.clear();
  if (release) bytes_.shrink_to_fit();
  head_ = 0;
}
