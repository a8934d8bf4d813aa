// Saving the real window's receive area, fed by a pseudo-terminal: the file holds the area's text
// exactly (CR alone, U+FFFD), reloads to the same text, comes through the save dialog and Ctrl+S,
// and a cancelled or failed save leaves nothing under the chosen name.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include "app/Frmain.h"
#include "support/Dialogs.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/WindowOnPty.h"

namespace {

class SaveArea : public WindowOnPty {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("save");
    ASSERT_FALSE(dir_.empty());
    WindowOnPty::SetUp();
  }
  void TearDown() override {
    WindowOnPty::TearDown();
    RemoveTree(dir_);
  }
  bool SaveEnded() {
    return WaitUntil([&] { return form->Saving() == nullptr; }, 30000);
  }

  std::string dir_;
};

}  // namespace

TEST_F(SaveArea, TheFileHoldsTheAreaExactlyAndReloadsToIt) {
  // CR alone, LF alone, CR LF, an invalid byte, a character split between two chunks.
  pty.Write("one\rtwo\nthree\r\n\xFF bad \xE4\xB8");
  ASSERT_TRUE(WaitUntil([&] { return form->Memo_Rx->Length() >= 20; }));
  pty.Write("\xAD end");
  const std::string shown = "one\rtwo\nthree\r\n\xEF\xBF\xBD bad \xE4\xB8\xAD end";
  ASSERT_TRUE(WaitUntil([&] { return form->Memo_Rx->Text() == shown; }));
  const std::string path = dir_ + "/area.txt";
  form->SaveRxTo(path);
  ASSERT_TRUE(SaveEnded());
  EXPECT_EQ(ReadFile(path), shown);
  TMemo reloaded;
  reloaded.SetText(ReadFile(path));
  EXPECT_EQ(reloaded.Text(), form->Memo_Rx->Text());
  EXPECT_EQ(reloaded.Length(), form->Memo_Rx->Length());
  EXPECT_FALSE(form->Memo_Rx->ReadOnly());
  EXPECT_TRUE(errors.Texts.empty());
}

TEST_F(SaveArea, CtrlSAndTheMenuAskForTheFileInTheSaveDialog) {
  form->OnShow = nullptr;  // no setup dialog: the port is the test's pty
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  pty.Write("saved through the dialog\r\n");
  ASSERT_TRUE(WaitUntil([&] { return form->Memo_Rx->Length() == 26; }));
  int n = 0;
  for (bool byMenu : {false, true}) {
    const std::string path = dir_ + "/dialog" + std::to_string(++n) + ".log";
    std::string title;
    AnswerNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle().toStdString();
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(path));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    if (byMenu) {
      QMenu menu;
      form->Memo_Rx->OnContextPopup(menu);
      QAction* save = menu.findChild<QAction*>(QStringLiteral("保存接收区..."));
      ASSERT_NE(save, nullptr);
      EXPECT_EQ(save->shortcut(), QKeySequence(QKeySequence::Save));
      save->trigger();
    } else {
      form->Memo_Rx->setFocus();
      QTest::keyClick(form->Memo_Rx, Qt::Key_S, Qt::ControlModifier);
    }
    ASSERT_TRUE(SaveEnded());
    EXPECT_EQ(title, "保存接收区");
    EXPECT_EQ(ReadFile(path), "saved through the dialog\r\n");
  }
  // Cancelling the dialog saves nothing.
  AnswerNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  form->Action_SaveExecute(nullptr);
  EXPECT_EQ(form->Saving(), nullptr);
  EXPECT_EQ(Names(dir_).size(), 2u);
}

TEST_F(SaveArea, ACancelledSaveLeavesNothingAndTheAreaTakesEditsAgain) {
  TMemo* memo = form->Memo_Rx;
  std::string block;
  while (block.size() < (1u << 20))
    block += "a line of the log\r\n";
  for (int i = 0; i < 64; ++i)
    memo->AppendText(block);
  const std::string path = dir_ + "/big.txt";
  form->SaveRxTo(path);
  ASSERT_NE(form->Saving(), nullptr);
  EXPECT_TRUE(memo->ReadOnly());  // while saving the area takes no edits
  // One step: the text goes to a temporary file beside the chosen one.
  QCoreApplication::processEvents();
  ASSERT_NE(form->Saving(), nullptr);
  const auto names = Names(dir_);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(".big.txt.", 0), 0u);
  // The progress dialog's own button, as the user presses it.
  auto* cancel = form->Saving()->Progress()->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text().toStdString(), "取消");
  cancel->click();
  ASSERT_TRUE(SaveEnded());
  EXPECT_TRUE(Names(dir_).empty());
  EXPECT_FALSE(memo->ReadOnly());
  EXPECT_TRUE(errors.Texts.empty());
}

TEST_F(SaveArea, FailuresShowTheSystemsTextAndCode) {
  pty.Write("text");
  ASSERT_TRUE(WaitUntil([&] { return form->Memo_Rx->Length() == 4; }));
  const std::string missing = dir_ + "/no/such/area.txt";
  Dispatch([&] { form->SaveRxTo(missing); });
  EXPECT_EQ(errors.Texts, std::vector<std::string>{"保存接收区失败 \"" + missing +
                                                   "\": No such file or directory (错误代码: 2)"});
  EXPECT_EQ(form->Saving(), nullptr);

  TSmallDisk disk(64 << 10);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  form->Memo_Rx->AppendText(std::string(1 << 20, 'x'));
  const std::string full = disk.Dir() + "/area.txt";
  form->SaveRxTo(full);
  ASSERT_TRUE(SaveEnded());
  ASSERT_EQ(errors.Texts.size(), 2u);
  EXPECT_EQ(errors.Texts[1],
            "保存接收区失败 \"" + full + "\": No space left on device (错误代码: 28)");
  EXPECT_TRUE(Names(disk.Dir()).empty());
  EXPECT_FALSE(form->Memo_Rx->ReadOnly());
}
