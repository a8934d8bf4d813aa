// SPDX-License-Identifier: GPL-3.0-or-later
// The lines sent in this run, for stepping back through them in the send line with Up and Down,
// as command lines do. Kept only in memory.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

class TSendHistory {
 public:
  static constexpr std::size_t kMaxEntries = 1000;

  // A line was sent: it becomes the most recent entry, unless it is empty or equals the most
  // recent one; the oldest goes past kMaxEntries. Stepping starts afresh.
  void Add(const std::string& line);
  // One step to an older entry (Up) or a newer one (Down): the text to show, or none at either
  // end. current is what the line holds now: when stepping begins, or when the user changed the
  // entry shown, it is kept as the newest entry and Down comes back to it.
  std::optional<std::string> Older(const std::string& current);
  std::optional<std::string> Newer(const std::string& current);

  std::size_t Size() const { return entries_.size(); }
  // 0 is the most recent.
  const std::string& Entry(std::size_t i) const { return entries_[i]; }

 private:
  const std::string& Shown() const;

  std::deque<std::string> entries_;
  // The entry shown while stepping; -1 while the line holds the user's own text.
  long long index_ = -1;
  std::string draft_;
};
