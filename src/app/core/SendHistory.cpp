// SPDX-License-Identifier: GPL-3.0-or-later
// TSendHistory: most recent first, no entry twice in a row, at most kMaxEntries.
#include "app/core/SendHistory.h"

void TSendHistory::Add(const std::string& line) {
  index_ = -1;
  draft_.clear();
  if (line.empty() || (!entries_.empty() && entries_.front() == line)) return;
  entries_.push_front(line);
  if (entries_.size() > kMaxEntries) entries_.pop_back();
}

const std::string& TSendHistory::Shown() const {
  return index_ < 0 ? draft_ : entries_[static_cast<std::size_t>(index_)];
}

std::optional<std::string> TSendHistory::Older(const std::string& current) {
  if (index_ >= 0 && current != Shown()) index_ = -1;
  if (index_ < 0) draft_ = current;
  if (index_ + 1 >= static_cast<long long>(entries_.size())) return std::nullopt;
  ++index_;
  return Shown();
}

std::optional<std::string> TSendHistory::Newer(const std::string& current) {
  if (index_ >= 0 && current != Shown()) {
    // The user changed the entry shown: that is now the text being typed.
    index_ = -1;
    draft_ = current;
  }
  if (index_ < 0) return std::nullopt;
  --index_;
  return Shown();
}
