// SPDX-License-Identifier: GPL-3.0-or-later
// The receive area's undo history: the user's edits as steps, typing coalesced into one step.
// A step keeps the text its edit removed as the model's own blocks, moved out of the model, so
// that any edit, a clear of the whole log included, can be taken back without a second copy; the
// owner counts Held() in its memory budget and gives the oldest steps up when it needs the room.
// No widget code here.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string_view>

#include "text/TextBlocks.h"

// One edit: at Pos, Text was replaced by Length characters, which are in the text now.
struct TUndoStep {
  long long Pos = 0;
  long long Length = 0;
  TTextBlocks Text;
  // The last character typed while typing may still join the step; 0 when nothing may.
  char16_t Typed = 0;
};

class TUndoHistory {
 public:
  // Typed runs longer than this start a new step.
  static constexpr long long kTypingRunLimit = 256;

  // Replaces the `length` characters at pos by text; returns what it replaced, taken out of the
  // text, and sets `taken` to how much of text went in.
  using TExchange = std::function<TTextBlocks(long long pos, long long length, TTextBlocks text,
                                              long long& taken)>;

  // A new edit at pos that removed `removed` and put `inserted` in: drops what could be redone.
  // Typing one character after another at the same place is one step, up to a space; an edit
  // that changed nothing is none.
  void Record(long long pos, TTextBlocks removed, std::u16string_view inserted);
  void Clear();

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // Takes the last step back (undo) or makes the last step taken back again (redo) through
  // exchange, and moves it to the other side; returns the end of what went in, or -1 when there
  // is no step.
  long long Undo(const TExchange& exchange) { return Move(undo_, redo_, exchange); }
  long long Redo(const TExchange& exchange) { return Move(redo_, undo_, exchange); }

  // Bytes of removed text the steps hold, as the text model counts them.
  long long Held() const { return held_; }
  // Gives up the oldest step that holds text, with the steps older than it: the undo side from
  // its first step, then the redo side from its farthest. False when no step holds text.
  bool GiveUpOldest();

 private:
  long long Move(std::deque<TUndoStep>& from, std::deque<TUndoStep>& to, const TExchange& exchange);
  static bool GiveUpOldest(std::deque<TUndoStep>& steps, long long& held);

  std::deque<TUndoStep> undo_;
  std::deque<TUndoStep> redo_;
  long long held_ = 0;
};
