// Standard controls of the class-library layer: the character a key types, the edit's length.
#include "vcl/StdCtrls.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

TEST(KeyPressChar, GivesTheCharacterThePlatformTypes) {
  struct TKey {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    char typed;
  };
  const TKey keys[] = {
      {Qt::Key_Return, Qt::NoModifier, "\r", '\r'},
      {Qt::Key_Return, Qt::ShiftModifier, "\r", '\r'},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", '\r'},
      {Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, "\r", '\r'},
      {Qt::Key_M, Qt::ControlModifier, "\r", '\r'},
      // Ctrl+Enter types a line feed there.
      {Qt::Key_Return, Qt::ControlModifier, "\r", '\n'},
      {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "\r", '\n'},
      {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "\r", '\n'},
      {Qt::Key_J, Qt::ControlModifier, "\n", '\n'},
      {Qt::Key_A, Qt::ControlModifier, "\x01", '\x01'},
      {Qt::Key_A, Qt::NoModifier, "a", 'a'},
      {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
      {Qt::Key_Space, Qt::NoModifier, " ", ' '},
      {Qt::Key_Shift, Qt::ShiftModifier, "", 0},
      {Qt::Key_Left, Qt::NoModifier, "", 0},
      {Qt::Key_E, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"), 0},
  };
  for (const auto& k : keys) {
    EXPECT_EQ(KeyPressChar(k.key, k.modifiers, k.text), k.typed)
        << std::hex << k.key << " " << k.modifiers.toInt();
  }
}

TEST(Edit, TakesALineAsLongAsMemoryAllows) {
  TEdit edit(nullptr);
  std::string line(1000000, 'x');
  line.back() = 'y';
  edit.SetText(line);
  EXPECT_EQ(edit.Text(), line);
  edit.setFocus();
  edit.end(false);
  QTest::keyClicks(&edit, "zz");
  EXPECT_EQ(edit.Text().size(), line.size() + 2);
  EXPECT_EQ(edit.Text().substr(line.size() - 1), "yzz");
}

}  // namespace
