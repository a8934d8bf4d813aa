// SPDX-License-Identifier: GPL-3.0-or-later
// The receive area's undo history.
#include "text/UndoHistory.h"

#include <algorithm>
#include <utility>

void TUndoHistory::Record(long long pos, TTextBlocks removed, std::u16string_view inserted) {
  // An edit that changed nothing (typing into a full area) is no step.
  if (removed.Empty() && inserted.empty()) return;
  for (const auto& step : redo_)
    held_ -= step.Text.Bytes();
  redo_.clear();
  const char16_t typed = removed.Empty() && inserted.size() == 1 ? inserted[0] : u'\0';
  if (typed != u'\0' && typed != u' ' && !undo_.empty()) {
    TUndoStep& last = undo_.back();
    if (last.Typed != u'\0' && last.Typed != u' ' && last.Pos + last.Length == pos &&
        last.Length < kTypingRunLimit) {
      ++last.Length;
      last.Typed = typed;
      return;
    }
  }
  held_ += removed.Bytes();
  undo_.push_back({pos, static_cast<long long>(inserted.size()), std::move(removed), typed});
}

void TUndoHistory::Clear() {
  undo_.clear();
  redo_.clear();
  held_ = 0;
}

long long TUndoHistory::Move(std::deque<TUndoStep>& from, std::deque<TUndoStep>& to,
                             const TExchange& exchange) {
  if (from.empty()) return -1;
  TUndoStep step = std::move(from.back());
  from.pop_back();
  held_ -= step.Text.Bytes();
  long long taken = 0;
  TTextBlocks replaced = exchange(step.Pos, step.Length, std::move(step.Text), taken);
  step.Text = std::move(replaced);
  step.Length = taken;
  // A step made again or taken back is closed to typing.
  step.Typed = u'\0';
  held_ += step.Text.Bytes();
  to.push_back(std::move(step));
  return to.back().Pos + taken;
}

bool TUndoHistory::GiveUpOldest(std::deque<TUndoStep>& steps, long long& held) {
  const auto holding = std::find_if(steps.begin(), steps.end(),
                                    [](const TUndoStep& step) { return !step.Text.Empty(); });
  if (holding == steps.end()) return false;
  held -= holding->Text.Bytes();
  steps.erase(steps.begin(), holding + 1);
  return true;
}

bool TUndoHistory::GiveUpOldest() {
  return GiveUpOldest(undo_, held_) || GiveUpOldest(redo_, held_);
}
