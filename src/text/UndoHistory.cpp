// The receive area's undo history.
#include "text/UndoHistory.h"

#include <utility>

void TUndoHistory::Record(long long pos, std::u16string removed, std::u16string inserted) {
  redo_.clear();
  if (removed.size() > kTextLimit || inserted.size() > kTextLimit) {
    undo_.clear();
    return;
  }
  if (!undo_.empty() && removed.empty() && inserted.size() == 1 && inserted != u" ") {
    TUndoStep& last = undo_.back();
    if (last.Removed.empty() && last.Pos + static_cast<long long>(last.Inserted.size()) == pos &&
        !last.Inserted.empty() && last.Inserted.back() != u' ' &&
        last.Inserted.size() < kTypingRunLimit) {
      last.Inserted += inserted;
      return;
    }
  }
  undo_.push_back({pos, std::move(removed), std::move(inserted)});
}

void TUndoHistory::Clear() {
  undo_.clear();
  redo_.clear();
}

const TUndoStep* TUndoHistory::Move(std::vector<TUndoStep>& from, std::vector<TUndoStep>& to) {
  if (from.empty()) return nullptr;
  to.push_back(std::move(from.back()));
  from.pop_back();
  return &to.back();
}
