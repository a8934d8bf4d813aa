// Tests of the receive area's undo history on its own: steps, typing coalescence, the size limit.
#include "text/UndoHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records typing of text one character at a time from pos.
void Type(TUndoHistory& history, long long pos, std::u16string_view text) {
  for (char16_t c : text)
    history.Record(pos++, u"", std::u16string(1, c));
}

}  // namespace

TEST(UndoHistory, UndoAndRedoMoveOneStepToTheOtherSide) {
  TUndoHistory history;
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.Undo(), nullptr);
  EXPECT_EQ(history.Redo(), nullptr);
  history.Record(0, u"", u"abc");
  history.Record(1, u"b", u"XY");
  const TUndoStep* step = history.Undo();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->Pos, 1);
  EXPECT_EQ(step->Removed, u"b");
  EXPECT_EQ(step->Inserted, u"XY");
  EXPECT_TRUE(history.CanUndo());
  EXPECT_TRUE(history.CanRedo());
  step = history.Redo();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->Inserted, u"XY");
  EXPECT_FALSE(history.CanRedo());
  // A new edit drops what could be redone.
  history.Undo();
  history.Record(5, u"", u"z");
  EXPECT_FALSE(history.CanRedo());
  history.Clear();
  EXPECT_FALSE(history.CanUndo());
}

TEST(UndoHistory, TypingCoalescesUntilASpaceAJumpOrAReplacement) {
  struct TCase {
    const char* name;
    void (*edits)(TUndoHistory&);
    std::vector<std::u16string> steps;  // last first, as undo gives them
  };
  const TCase cases[] = {
      {"a typed word is one step", [](TUndoHistory& h) { Type(h, 0, u"word"); }, {u"word"}},
      {"a space ends the step before it",
       [](TUndoHistory& h) { Type(h, 0, u"ab cd"); },
       {u"cd", u" ", u"ab"}},
      {"typing elsewhere starts a step",
       [](TUndoHistory& h) {
         Type(h, 0, u"ab");
         Type(h, 10, u"cd");
       },
       {u"cd", u"ab"}},
      {"a replacement is a step of its own",
       [](TUndoHistory& h) {
         Type(h, 0, u"ab");
         h.Record(2, u"x", u"c");
         Type(h, 3, u"d");
       },
       {u"d", u"c", u"ab"}},
      {"a paste of several characters is a step of its own",
       [](TUndoHistory& h) {
         Type(h, 0, u"ab");
         h.Record(2, u"", u"cd");
       },
       {u"cd", u"ab"}},
  };
  for (const auto& c : cases) {
    TUndoHistory history;
    c.edits(history);
    std::vector<std::u16string> steps;
    while (const TUndoStep* step = history.Undo())
      steps.push_back(step->Inserted);
    EXPECT_EQ(steps, c.steps) << c.name;
  }
}

TEST(UndoHistory, ATypedRunIsCutAtItsLimit) {
  TUndoHistory history;
  const std::u16string run(TUndoHistory::kTypingRunLimit + 3, u'x');
  Type(history, 0, run);
  const TUndoStep* last = history.Undo();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Inserted.size(), 3u);
  EXPECT_EQ(last->Pos, static_cast<long long>(TUndoHistory::kTypingRunLimit));
  const TUndoStep* first = history.Undo();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Inserted.size(), TUndoHistory::kTypingRunLimit);
  EXPECT_FALSE(history.CanUndo());
}

TEST(UndoHistory, AnEditOverTheLimitIsNotKeptAndClearsTheHistory) {
  const std::u16string atLimit(TUndoHistory::kTextLimit, u'a');
  const std::u16string overLimit(TUndoHistory::kTextLimit + 1, u'a');
  for (bool removing : {true, false}) {
    TUndoHistory history;
    Type(history, 0, u"ab");
    history.Record(0, removing ? atLimit : u"", removing ? u"" : atLimit);
    EXPECT_TRUE(history.CanUndo()) << "at the limit, removing " << removing;
    history.Undo();
    EXPECT_TRUE(history.CanRedo());
    history.Record(0, removing ? overLimit : u"", removing ? u"" : overLimit);
    EXPECT_FALSE(history.CanUndo()) << "over the limit, removing " << removing;
    EXPECT_FALSE(history.CanRedo());
  }
}
