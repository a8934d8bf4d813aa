// Text held as the text model's blocks: what an edit takes out of the model moves here and back
// without a copy, so undoing a clear of a large log costs no second copy of it. No widget code.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TTextBlocks {
 public:
  using TBlock = std::vector<char16_t>;

  TTextBlocks() = default;
  // A short text in one block of its own.
  explicit TTextBlocks(std::u16string_view text) { Add(TBlock(text.begin(), text.end())); }
  TTextBlocks(TTextBlocks&&) noexcept = default;
  TTextBlocks& operator=(TTextBlocks&&) noexcept = default;
  TTextBlocks(const TTextBlocks&) = delete;
  TTextBlocks& operator=(const TTextBlocks&) = delete;

  long long Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  // The whole text in one string (a copy: for short texts and screen readers).
  std::u16string Text() const {
    std::u16string text;
    text.reserve(static_cast<std::size_t>(length_));
    for (const auto& block : blocks_)
      text.append(block.begin(), block.end());
    return text;
  }
  // Adds a block at the end; an empty one is not kept.
  void Add(TBlock block) {
    if (block.empty()) return;
    length_ += static_cast<long long>(block.size());
    blocks_.push_back(std::move(block));
  }
  // Keeps the first n code units.
  void Truncate(long long n) {
    while (!blocks_.empty() && length_ - static_cast<long long>(blocks_.back().size()) >= n) {
      length_ -= static_cast<long long>(blocks_.back().size());
      blocks_.pop_back();
    }
    if (length_ > n) {
      blocks_.back().resize(blocks_.back().size() - static_cast<std::size_t>(length_ - n));
      length_ = n;
    }
  }
  // The blocks, to be moved out; the text is empty afterwards.
  std::vector<TBlock> Release() {
    length_ = 0;
    return std::exchange(blocks_, {});
  }
  const std::vector<TBlock>& Blocks() const { return blocks_; }

 private:
  std::vector<TBlock> blocks_;
  long long length_ = 0;
};
