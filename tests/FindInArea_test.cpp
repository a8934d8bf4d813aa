// Find in the real window's receive area, fed by a pseudo-terminal: the bar over the area's
// bottom edge, the keys, "n/m", not found, wrapping, hex text as shown, and a long search of a
// 100 M-character area that runs in steps and takes in what arrives meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "app/Frmain.h"
#include "support/Wait.h"
#include "support/WindowOnPty.h"

namespace {

class FindInArea : public WindowOnPty {
 protected:
  FindInArea() : WindowOnPty(TShown::Active) {}

  void Receive(const std::string& bytes, const std::string& shown) {
    pty.Write(bytes);
    ASSERT_TRUE(WaitUntil([&] { return form->Memo_Rx->Text() == shown; }));
  }
  TFindBar& Bar() { return *form->FindBar_Rx; }
  void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w, key, mods);
    ASSERT_TRUE(WaitUntil([&] { return !Bar().Searching(); }));
  }
  // Where the selection stands and what the bar says.
  std::string Seen() {
    return std::to_string(form->Memo_Rx->SelStart()) + ":" + form->Memo_Rx->SelText() + " " +
           Bar().Status();
  }
};

}  // namespace

TEST_F(FindInArea, TheBarFindsStepsWrapsAndCloses) {
  const std::string log = "boot OK\r\nread ok\rnext Ok\n";
  Receive(log, log);
  TMemo* memo = form->Memo_Rx;
  memo->setFocus();
  memo->SetSelStart(0);
  QTest::keyClick(memo, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Bar().isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Bar().TextField());
  // Inside the area's frame, over its bottom edge; the window's layout is as it was.
  EXPECT_EQ(Bar().parentWidget(), memo);
  EXPECT_EQ(Bar().geometry().bottom(), memo->viewport()->geometry().bottom());
  EXPECT_EQ(Bar().width(), memo->viewport()->width());
  EXPECT_EQ(memo->geometry(), QRect(8, 24, 449, 193));

  QTest::keyClicks(Bar().TextField(), "ok");  // found while typing
  EXPECT_TRUE(WaitUntil([&] { return !Bar().Searching(); }));
  EXPECT_EQ(Seen(), "5:OK 1/3");
  Key(Bar().TextField(), Qt::Key_Return);
  EXPECT_EQ(Seen(), "14:ok 2/3");
  Key(Bar().TextField(), Qt::Key_F3);
  EXPECT_EQ(Seen(), "22:Ok 3/3");
  Key(Bar().TextField(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(Seen(), "5:OK 1/3，已回到开头");
  Key(Bar().TextField(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(Seen(), "22:Ok 3/3，已回到末尾");
  Key(Bar().TextField(), Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(Seen(), "14:ok 2/3");

  Bar().CaseBox()->setChecked(true);
  ASSERT_TRUE(WaitUntil([&] { return !Bar().Searching(); }));
  EXPECT_EQ(Seen(), "14:ok 1/1");
  Bar().TextField()->setText("OK!");
  Key(Bar().TextField(), Qt::Key_Return);
  EXPECT_EQ(Bar().Status(), "未找到");
  EXPECT_EQ(memo->SelText(), "ok");  // the selection stays where it was

  Key(Bar().TextField(), Qt::Key_Escape);
  EXPECT_FALSE(Bar().isVisible());
  EXPECT_EQ(QApplication::focusWidget(), memo);
  // From the case box as well.
  Bar().Open();
  Bar().CaseBox()->setFocus();
  Key(Bar().CaseBox(), Qt::Key_Escape);
  EXPECT_FALSE(Bar().isVisible());
  EXPECT_EQ(QApplication::focusWidget(), memo);
  // F3 in the area goes on with the last text; nothing of this reached the line or the text.
  Bar().TextField()->setText("ok");
  Key(memo, Qt::Key_F3);
  EXPECT_EQ(memo->SelText(), "ok");
  EXPECT_EQ(memo->Text(), log);
  EXPECT_EQ(pty.Read(30, 200), "");
  EXPECT_TRUE(errors.Texts.empty());
}

TEST_F(FindInArea, TheContextMenuOpensTheBar) {
  QMenu menu;
  form->Memo_Rx->OnContextPopup(menu);
  QAction* find = menu.findChild<QAction*>(QStringLiteral("查找..."));
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->shortcut(), QKeySequence(QKeySequence::Find));
  find->trigger();
  EXPECT_TRUE(Bar().isVisible());
}

TEST_F(FindInArea, HexModeFindsTheHexTextAsShown) {
  form->CheckBox_Hex->SetChecked(true);
  Receive(std::string("AT\r\n", 4), " 41  54 0D 0A");
  Receive("\r\n", " 41  54 0D 0A 0D  0A");
  TMemo* memo = form->Memo_Rx;
  memo->SetSelStart(0);
  Bar().Open();
  Bar().TextField()->setText(" 0D  0A");
  Key(Bar().TextField(), Qt::Key_Return);
  EXPECT_EQ(Seen(), "13: 0D  0A 1/1");
  Bar().TextField()->setText("0d 0a");
  Key(Bar().TextField(), Qt::Key_Return);
  EXPECT_EQ(Seen(), "8:0D 0A 1/1，已回到开头");
}

TEST_F(FindInArea, ALongSearchRunsInStepsAndFindsWhatArrivesMeanwhile) {
  TMemo* memo = form->Memo_Rx;
  std::string line = "1234567 temperature 21.5 C ok\r\n";
  std::string block;
  while (block.size() < (1u << 20))
    block += line;
  while (memo->Length() < 100000000)
    memo->AppendText(block);
  const long long before = memo->Length();
  memo->SetSelStart(0);
  Bar().Open();
  Bar().TextField()->setText("NEEDLE");
  QTest::keyClick(Bar().TextField(), Qt::Key_Return);
  // The first step has looked at a part only; the window goes on between the steps.
  EXPECT_TRUE(Bar().Searching());
  EXPECT_EQ(Bar().Status(), "正在查找...");
  pty.Write("more text, then the NEEDLE\r\n");
  ASSERT_TRUE(WaitUntil([&] { return !Bar().Searching(); }, 20000));
  EXPECT_EQ(memo->SelText(), "NEEDLE");
  EXPECT_EQ(memo->SelStart(), before + 20);
  // Too large to count cheaply: no "n/m".
  EXPECT_EQ(Bar().Status(), "");
}
