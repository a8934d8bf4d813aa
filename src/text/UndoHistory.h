// The receive area's undo history: the user's edits as steps, typing coalesced into one step, a
// size limit so that a clear of the log is not kept as a second copy of it. No widget code here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One edit: at Pos, Removed was replaced by Inserted.
struct TUndoStep {
  long long Pos;
  std::u16string Removed;
  std::u16string Inserted;
};

class TUndoHistory {
 public:
  // Steps removing or inserting more than this many characters are not kept.
  static constexpr std::size_t kTextLimit = 1 << 22;
  // Typed runs longer than this start a new step.
  static constexpr std::size_t kTypingRunLimit = 256;

  // A new edit: drops what could be redone. Typing one character after another at the same place
  // is one step, up to a space; an edit over the limit clears the history instead of being kept.
  void Record(long long pos, std::u16string removed, std::u16string inserted);
  void Clear();

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // The step to take back (undo: replace its Inserted by its Removed) or to make again (redo),
  // moved to the other side; null when there is none. Valid until the next call.
  const TUndoStep* Undo() { return Move(undo_, redo_); }
  const TUndoStep* Redo() { return Move(redo_, undo_); }

 private:
  static const TUndoStep* Move(std::vector<TUndoStep>& from, std::vector<TUndoStep>& to);

  std::vector<TUndoStep> undo_;
  std::vector<TUndoStep> redo_;
};
