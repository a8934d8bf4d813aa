// The receive area's text model: block storage and the incremental row index.
#include "text/TextModel.h"

#include <algorithm>

#include "base/SystemMemory.h"
#include "text/Utf16.h"

namespace {}  // namespace

long long TTextModel::DefaultCapacity() {
  const long long memory = PhysicalMemoryBytes();
  if (memory <= 0) return kMaxCapacity;
  return std::min(kMaxCapacity, memory / 2 / static_cast<long long>(sizeof(char16_t)));
}

TTextModel::TTextModel(long long capacity, std::size_t blockSize)
    : capacity_(std::clamp(capacity, 0LL, kMaxCapacity)),
      blockSize_(std::max<std::size_t>(blockSize, 2)) {}

TTextModel::TLocation TTextModel::Locate(long long pos) const {
  if (blocks_.empty()) return {0, 0};
  std::size_t block;
  if (pos >= blockStarts_.back()) {
    block = blocks_.size() - 1;
  } else {
    block = static_cast<std::size_t>(
        std::upper_bound(blockStarts_.begin(), blockStarts_.end(), pos) - blockStarts_.begin() - 1);
  }
  return {block, static_cast<std::size_t>(pos - blockStarts_[block])};
}

void TTextModel::RebuildBlockStarts(std::size_t fromBlock) {
  blockStarts_.resize(blocks_.size());
  long long start = 0;
  if (fromBlock > 0 && fromBlock <= blocks_.size()) {
    start = blockStarts_[fromBlock - 1] + static_cast<long long>(blocks_[fromBlock - 1].size());
  } else {
    fromBlock = 0;
  }
  for (std::size_t b = fromBlock; b < blocks_.size(); ++b) {
    blockStarts_[b] = start;
    start += static_cast<long long>(blocks_[b].size());
  }
}

char16_t TTextModel::At(long long pos) const {
  const TLocation loc = Locate(pos);
  return blocks_[loc.block][loc.offset];
}

std::u16string TTextModel::Range(long long pos, long long count) const {
  pos = std::clamp(pos, 0LL, length_);
  count = std::clamp(count, 0LL, length_ - pos);
  std::u16string out;
  out.reserve(static_cast<std::size_t>(count));
  TLocation loc = Locate(pos);
  while (count > 0) {
    const auto& block = blocks_[loc.block];
    const auto take = std::min<long long>(count, static_cast<long long>(block.size() - loc.offset));
    out.append(block.data() + loc.offset, static_cast<std::size_t>(take));
    count -= take;
    ++loc.block;
    loc.offset = 0;
  }
  return out;
}

std::u16string_view TTextModel::SpanFrom(long long pos) const {
  if (pos < 0 || pos >= length_) return {};
  const TLocation loc = Locate(pos);
  const auto& block = blocks_[loc.block];
  return {block.data() + loc.offset, block.size() - loc.offset};
}

std::u16string_view TTextModel::SpanTo(long long pos) const {
  if (pos <= 0 || pos > length_) return {};
  const TLocation loc = Locate(pos - 1);
  return {blocks_[loc.block].data(), loc.offset + 1};
}

bool TTextModel::Equals(std::u16string_view text) const {
  if (static_cast<long long>(text.size()) != length_) return false;
  std::size_t at = 0;
  for (const auto& block : blocks_) {
    if (text.substr(at, block.size()) != std::u16string_view(block.data(), block.size()))
      return false;
    at += block.size();
  }
  return true;
}

long long TTextModel::Fit(std::u16string_view text, long long room) const {
  auto n = std::min(static_cast<long long>(text.size()), std::max(room, 0LL));
  if (n > 0 && n < static_cast<long long>(text.size()) &&
      IsHighSurrogate(text[static_cast<std::size_t>(n - 1)])) {
    --n;
  }
  return n;
}

long long TTextModel::GiveBack(long long pos, long long n) {
  while (n > 0 && Used() > capacity_) {
    // Each unit of text given back frees one unit and at most one row's two.
    long long keep = std::max(0LL, n - std::max(1LL, (Used() - capacity_ + 2) / 3));
    if (keep > 0 && IsHighSurrogate(At(pos + keep - 1))) --keep;
    Erase(pos + keep, n - keep);
    n = keep;
  }
  return n;
}

long long TTextModel::Append(std::u16string_view text) {
  const long long n = Fit(text, capacity_ - Used());
  if (n == 0) return 0;
  const long long oldLength = length_;
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(n)) {
    if (blocks_.empty() || blocks_.back().size() >= blockSize_) {
      blocks_.emplace_back().reserve(blockSize_);
      blockStarts_.push_back(length_);
    }
    auto& last = blocks_.back();
    const std::size_t take = std::min(static_cast<std::size_t>(n) - done, blockSize_ - last.size());
    last.insert(last.end(), text.data() + done, text.data() + done + take);
    done += take;
    length_ += static_cast<long long>(take);
  }
  Reindex(oldLength, 0, n);
  return GiveBack(oldLength, n);
}

long long TTextModel::Insert(long long pos, std::u16string_view text) {
  pos = std::clamp(pos, 0LL, length_);
  if (pos == length_) return Append(text);
  FinishWrap();
  const long long n = Fit(text, capacity_ - Used());
  if (n == 0) return 0;
  ++editCount_;
  const TLocation loc = Locate(pos);
  auto& block = blocks_[loc.block];
  block.insert(block.begin() + static_cast<std::ptrdiff_t>(loc.offset), text.data(),
               text.data() + n);
  if (block.size() > 2 * blockSize_) {
    // Split into nominal blocks so later edits here stay cheap.
    std::vector<std::vector<char16_t>> pieces;
    for (std::size_t at = 0; at < block.size(); at += blockSize_) {
      const std::size_t end = std::min(block.size(), at + blockSize_);
      auto& piece = pieces.emplace_back();
      piece.reserve(blockSize_);
      piece.assign(block.begin() + static_cast<std::ptrdiff_t>(at),
                   block.begin() + static_cast<std::ptrdiff_t>(end));
    }
    const auto at = blocks_.begin() + static_cast<std::ptrdiff_t>(loc.block);
    *at = std::move(pieces.front());
    blocks_.insert(at + 1, std::make_move_iterator(pieces.begin() + 1),
                   std::make_move_iterator(pieces.end()));
  }
  length_ += n;
  RebuildBlockStarts(loc.block);
  Reindex(pos, 0, n);
  return GiveBack(pos, n);
}

void TTextModel::Erase(long long pos, long long count) {
  pos = std::clamp(pos, 0LL, length_);
  count = std::clamp(count, 0LL, length_ - pos);
  if (count == 0) return;
  if (count == length_) {
    Clear();
    return;
  }
  FinishWrap();
  ++editCount_;
  const TLocation loc = Locate(pos);
  auto& first = blocks_[loc.block];
  const auto inFirst =
      std::min<long long>(count, static_cast<long long>(first.size() - loc.offset));
  first.erase(first.begin() + static_cast<std::ptrdiff_t>(loc.offset),
              first.begin() + static_cast<std::ptrdiff_t>(loc.offset + inFirst));
  long long rest = count - inFirst;
  const std::size_t dropFrom = first.empty() ? loc.block : loc.block + 1;
  std::size_t dropTo = loc.block + 1;
  while (rest > 0 && dropTo < blocks_.size() &&
         static_cast<long long>(blocks_[dropTo].size()) <= rest) {
    rest -= static_cast<long long>(blocks_[dropTo].size());
    ++dropTo;
  }
  if (rest > 0) {
    auto& last = blocks_[dropTo];
    last.erase(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(rest));
  }
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(dropFrom),
                blocks_.begin() + static_cast<std::ptrdiff_t>(dropTo));
  length_ -= count;
  RebuildBlockStarts(std::min(loc.block, blocks_.size()));
  Reindex(pos, count, 0);
}

TTextBlocks TTextModel::Take(long long pos, long long count) {
  pos = std::clamp(pos, 0LL, length_);
  count = std::clamp(count, 0LL, length_ - pos);
  TTextBlocks out;
  if (count == 0) return out;
  if (count == length_) {
    for (auto& block : blocks_)
      out.Add(std::move(block));
    Clear();
    return out;
  }
  FinishWrap();
  ++editCount_;
  const TLocation loc = Locate(pos);
  std::size_t b = loc.block;
  long long rest = count;
  const auto copy = [&](std::vector<char16_t>& block, std::size_t from, long long n) {
    const auto first = block.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = first + static_cast<std::ptrdiff_t>(n);
    out.Add(std::vector<char16_t>(first, last));
    block.erase(first, last);
    rest -= n;
  };
  if (loc.offset > 0 || static_cast<long long>(blocks_[b].size()) > rest) {
    copy(blocks_[b], loc.offset,
         std::min(rest, static_cast<long long>(blocks_[b].size() - loc.offset)));
    ++b;
  }
  const std::size_t dropFrom = b;
  while (rest > 0 && static_cast<long long>(blocks_[b].size()) <= rest) {
    rest -= static_cast<long long>(blocks_[b].size());
    out.Add(std::move(blocks_[b]));
    ++b;
  }
  const std::size_t dropTo = b;
  if (rest > 0) copy(blocks_[b], 0, rest);
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(dropFrom),
                blocks_.begin() + static_cast<std::ptrdiff_t>(dropTo));
  length_ -= count;
  RebuildBlockStarts(std::min(loc.block, blocks_.size()));
  Reindex(pos, count, 0);
  return out;
}

long long TTextModel::Put(long long pos, TTextBlocks text) {
  pos = std::clamp(pos, 0LL, length_);
  if (text.Length() <= static_cast<long long>(blockSize_)) return Insert(pos, text.Text());
  FinishWrap();
  long long n = std::min(text.Length(), std::max(capacity_ - Used(), 0LL));
  if (n < text.Length()) {
    text.Truncate(n);
    // Never half of a surrogate pair.
    if (n > 0 && IsHighSurrogate(text.Blocks().back().back())) text.Truncate(--n);
  }
  if (n == 0) return 0;
  std::size_t at = blocks_.size();
  std::size_t rebuildFrom = at;
  if (pos < length_) {
    ++editCount_;
    const TLocation loc = Locate(pos);
    at = rebuildFrom = loc.block;
    if (loc.offset > 0) {
      // The block at pos splits: its tail (at most two blocks' worth) follows the text.
      auto& block = blocks_[loc.block];
      std::vector<char16_t> tail(block.begin() + static_cast<std::ptrdiff_t>(loc.offset),
                                 block.end());
      block.resize(loc.offset);
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(loc.block + 1), std::move(tail));
      at = loc.block + 1;
    }
  }
  std::vector<std::vector<char16_t>> moved = text.Release();
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at),
                 std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  length_ += n;
  RebuildBlockStarts(rebuildFrom);
  Reindex(pos, 0, n);
  return GiveBack(pos, n);
}

long long TTextModel::Replace(long long pos, long long count, std::u16string_view text) {
  pos = std::clamp(pos, 0LL, length_);
  Erase(pos, count);
  return Insert(pos, text);
}

void TTextModel::Clear() {
  ++editCount_;
  blocks_.clear();
  blocks_.shrink_to_fit();
  blockStarts_.clear();
  blockStarts_.shrink_to_fit();
  rows_.Reset(0);
  wrapping_ = false;
  wrapped_.Clear();
  length_ = 0;
}

void TTextModel::SetWrap(int width, TAdvanceFunction advance) {
  BeginWrap(width, std::move(advance));
  FinishWrap();
}

void TTextModel::BeginWrap(int width, TAdvanceFunction advance) {
  wrapWidth_ = advance ? std::max(width, 0) : 0;
  advance_ = std::move(advance);
  advanceCache_.assign(advance_ ? 0x10000 : 0, -1);
  wrapping_ = true;
  wrapped_.Reset(0);
  currentFrom_ = length_;
}

bool TTextModel::ContinueWrap(long long budget) {
  if (!wrapping_) return true;
  const long long from = wrapped_.Back();
  const long long stopAt = budget >= length_ - from ? length_ + 1 : from + std::max(budget, 1LL);
  bool more = false;
  ScanRows(from, [&](long long start) {
    if (start >= currentFrom_) {
      // From here on rows_ was wrapped at the new width by appends: the rest stands as it is.
      const std::size_t at = rows_.LowerBound(start);
      if (at < rows_.Size() && rows_[at] == start) {
        wrapped_.AppendFrom(rows_, at);
        return false;
      }
    }
    wrapped_.PushBack(static_cast<std::uint32_t>(start));
    if (start >= stopAt) {
      more = true;
      return false;
    }
    return true;
  });
  if (more) return false;
  rows_.Swap(wrapped_);
  wrapped_.Clear();
  wrapping_ = false;
  return true;
}

int TTextModel::Advance(char32_t cp) const {
  if (cp < 0x10000) {
    int& cached = advanceCache_[cp];
    if (cached < 0) cached = std::max(advance_(cp), 0);
    return cached;
  }
  return std::max(advance_(cp), 0);
}

long long TTextModel::RowEnd(long long row) const {
  return row + 1 < RowCount() ? rows_[static_cast<std::size_t>(row + 1)] : length_;
}

long long TTextModel::RowTextEnd(long long row) const {
  const long long start = RowStart(row);
  long long end = RowEnd(row);
  if (end > start && At(end - 1) == u'\n') --end;
  if (end > start && At(end - 1) == u'\r') --end;
  return end;
}

long long TTextModel::RowOf(long long pos) const {
  return std::max<long long>(0, static_cast<long long>(rows_.UpperBound(pos)) - 1);
}

long long TTextModel::NextPosition(long long pos) const {
  if (pos >= length_) return length_;
  const char16_t c = At(pos);
  if (pos + 1 < length_) {
    const char16_t next = At(pos + 1);
    if ((c == u'\r' && next == u'\n') || (IsHighSurrogate(c) && IsLowSurrogate(next))) {
      return pos + 2;
    }
  }
  return pos + 1;
}

long long TTextModel::PreviousPosition(long long pos) const {
  if (pos <= 0) return 0;
  pos = std::min(pos, length_);
  const char16_t c = At(pos - 1);
  if (pos >= 2) {
    const char16_t before = At(pos - 2);
    if ((c == u'\n' && before == u'\r') || (IsLowSurrogate(c) && IsHighSurrogate(before))) {
      return pos - 2;
    }
  }
  return pos - 1;
}

bool TTextModel::IsMidCrlf(long long pos) const {
  return pos > 0 && pos < length_ && At(pos - 1) == u'\r' && At(pos) == u'\n';
}

template <class F>
void TTextModel::ScanRows(long long from, F&& emit) const {
  if (from >= length_) return;
  const bool wrap = wrapWidth_ > 0;
  const long long width = wrapWidth_;
  const int* cache = advanceCache_.data();
  long long rowStart = from;
  long long x = 0;
  long long candidate = -1;
  long long xCandidate = 0;
  bool afterSpace = false;
  bool afterHigh = false;
  bool pendingCr = false;
  // Places a character of width w that is not a space; false once emit asks to stop.
  auto place = [&](long long at, int w) {
    if (afterSpace) {
      candidate = at;
      xCandidate = x;
      afterSpace = false;
    }
    if (x + w > width && at > rowStart) {
      const long long brk = candidate > rowStart ? candidate : at;
      if (!emit(brk)) return false;
      x = brk == at ? 0 : x - xCandidate;
      rowStart = brk;
      candidate = -1;
      if (x + w > width && at > rowStart) {
        if (!emit(at)) return false;
        rowStart = at;
        x = 0;
      }
    }
    x += w;
    return true;
  };
  const TLocation loc = Locate(from);
  long long pos = from;
  for (std::size_t b = loc.block; b < blocks_.size(); ++b) {
    const char16_t* data = blocks_[b].data();
    const std::size_t size = blocks_[b].size();
    for (std::size_t i = b == loc.block ? loc.offset : 0; i < size; ++i, ++pos) {
      const char16_t c = data[i];
      if (!pendingCr && c > u' ' && c < 0xD800) {
        // The common case first: a character that is neither a break, a space nor a surrogate.
        if (!wrap) continue;
        int w = cache[c];
        if (w < 0) w = Advance(c);
        afterHigh = false;
        if (!place(pos, w)) return;
        continue;
      }
      if (pendingCr) {
        pendingCr = false;
        const long long start = c == u'\n' ? pos + 1 : pos;
        if (!emit(start)) return;
        rowStart = start;
        x = 0;
        candidate = -1;
        afterSpace = afterHigh = false;
        if (c == u'\n') continue;
      }
      if (c == u'\r') {
        pendingCr = true;
        continue;
      }
      if (c == u'\n') {
        if (!emit(pos + 1)) return;
        rowStart = pos + 1;
        x = 0;
        candidate = -1;
        afterSpace = afterHigh = false;
        continue;
      }
      if (!wrap) continue;
      if (afterHigh && IsLowSurrogate(c)) {
        // Measured with its high half; a row never breaks inside a pair.
        afterHigh = false;
        continue;
      }
      int w;
      if (IsHighSurrogate(c)) {
        const char16_t low = pos + 1 < length_ ? (i + 1 < size ? data[i + 1] : At(pos + 1)) : 0;
        afterHigh = IsLowSurrogate(low);
        w = Advance(afterHigh ? CombineSurrogates(c, low) : char32_t{0xFFFD});
      } else {
        afterHigh = false;
        w = cache[c];
        if (w < 0) w = Advance(c);
      }
      if (c == u' ') {
        afterSpace = true;
        x += w;
        continue;
      }
      if (c == u'\t') {
        // A tab reaches the next stop, its advance being the stops' distance; a row may break
        // after it as after a space.
        const long long stop = std::max(w, 1);
        afterSpace = true;
        x += stop - x % stop;
        continue;
      }
      if (!place(pos, w)) return;
    }
  }
  if (pendingCr) emit(length_);
}

void TTextModel::Reindex(long long editPos, long long removed, long long inserted) {
  const long long delta = inserted - removed;
  long long from;
  std::size_t keep;
  if (wrapWidth_ <= 0) {
    // Without wrapping a row start depends only on the two characters before it.
    from = std::max(editPos - 1, 0LL);
    keep = static_cast<std::size_t>(RowOf(from));
  } else {
    // A row's break is decided at the first character that crosses the width, which lies in
    // the next row or, when that row breaks again at once, starts the row after it.
    keep = static_cast<std::size_t>(std::max(RowOf(editPos) - 2, 0LL));
    while (keep > 0 && IsMidCrlf(rows_[keep]))
      --keep;
    from = rows_[keep];
  }
  if (wrapping_) currentFrom_ = std::min(currentFrom_, from);
  if (removed == 0 && editPos + inserted == length_) {
    // An append: nothing after it to meet again, so the rows go straight into place.
    rows_.Truncate(keep + 1);
    std::vector<std::uint32_t> fresh;
    ScanRows(from, [&fresh](long long start) {
      fresh.push_back(static_cast<std::uint32_t>(start));
      return true;
    });
    rows_.Append(fresh);
    return;
  }
  const long long newEditEnd = editPos + inserted;
  std::size_t tail = rows_.UpperBound(editPos + removed);
  std::size_t sync = rows_.Size();
  std::vector<std::uint32_t> fresh;
  ScanRows(from, [&](long long start) {
    if (start > newEditEnd) {
      while (tail < rows_.Size() && rows_[tail] + delta < start)
        ++tail;
      if (tail < rows_.Size() && rows_[tail] + delta == start) {
        sync = tail;
        return false;
      }
    }
    fresh.push_back(static_cast<std::uint32_t>(start));
    return true;
  });
  const std::size_t after = rows_.Size() - sync;
  rows_.Replace(keep + 1, sync, fresh);
  if (delta != 0) rows_.Shift(rows_.Size() - after, delta);
}
