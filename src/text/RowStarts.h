// SPDX-License-Identifier: GPL-3.0-or-later
// The text model's row index: the sorted start offsets of the visual rows, 32 bits each (the
// capacity keeps every position below 2^30), in pages of 16 Ki entries. 4 bytes a row and a
// pointer a page; growing never copies what is held (a vector's doubling would stall one append
// for tens of ms and hold the index twice meanwhile). No widget code here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TRowStarts {
 public:
  std::size_t Size() const { return size_; }
  std::uint32_t operator[](std::size_t i) const { return pages_[i >> kShift][i & kMask]; }
  std::uint32_t Back() const { return (*this)[size_ - 1]; }

  void PushBack(std::uint32_t start);
  void Append(const std::vector<std::uint32_t>& starts);
  // Only `start` is held afterwards; every other page is freed.
  void Reset(std::uint32_t start);
  void Clear();
  // Keeps the first n.
  void Truncate(std::size_t n);
  // The first index whose start is greater than (UpperBound) or not less than (LowerBound) pos,
  // or Size().
  std::size_t UpperBound(long long pos) const;
  std::size_t LowerBound(long long pos) const;
  // Replaces the entries [first, last) by fresh, moving the ones after.
  void Replace(std::size_t first, std::size_t last, const std::vector<std::uint32_t>& fresh);
  // Adds delta to every entry from `from` on.
  void Shift(std::size_t from, long long delta);
  // Appends other's entries from `from` on.
  void AppendFrom(const TRowStarts& other, std::size_t from);
  void Swap(TRowStarts& other) noexcept;

 private:
  // The first index whose start does not satisfy before (which holds for a prefix), or Size().
  template <class Before>
  std::size_t FirstNot(Before before) const {
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (before((*this)[mid])) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low;
  }

  static constexpr unsigned kShift = 14;
  static constexpr std::size_t kPage = std::size_t{1} << kShift;
  static constexpr std::size_t kMask = kPage - 1;

  std::uint32_t& At(std::size_t i) { return pages_[i >> kShift][i & kMask]; }
  void Grow(std::size_t size);
  void FreeUnused();

  std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
  std::size_t size_ = 0;
};
