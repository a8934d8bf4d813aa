// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures of the main window and a pseudo-terminal the test plays as the device, error boxes
// recorded. MainWindow makes the window with its port closed; Open() opens it on the pty.
// WindowOnPty opens it before each test; a fixture that works in the window as the user does
// asks for it shown and active, its setup dialog at start kept away (the port is the pty).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "app/Frmain.h"
#include "support/Dialogs.h"
#include "support/PtyDevice.h"
#include "support/Wait.h"

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override { form = new TForm1(nullptr); }
  void TearDown() override {
    delete form;
    form = nullptr;
  }

  void Open() {
    form->ComPort->SetPort(pty.Path());
    form->Button_Open->Click();
    ASSERT_TRUE(form->ComPort->Connected());
  }
  std::string MemoText() const { return form->Memo_Rx->Text(); }
  // The receive area's context menu as a right-click fills it into menu, and its entry of that
  // name (null when there is none).
  QAction* AreaMenuEntry(QMenu& menu, const char* name) {
    form->Memo_Rx->OnContextPopup(menu);
    return menu.findChild<QAction*>(QString::fromUtf8(name));
  }
  // Whether the receive area comes to show text.
  bool MemoIs(const std::string& text) {
    return WaitUntil([&] { return MemoText() == text; });
  }

  TPtyDevice pty;
  TErrorRecorder errors;
  TForm1* form = nullptr;
};

class WindowOnPty : public MainWindow {
 protected:
  enum class TShown { No, Active };
  explicit WindowOnPty(TShown shown = TShown::No) : shown_(shown) {}

  void SetUp() override {
    MainWindow::SetUp();
    if (shown_ == TShown::Active) {
      form->OnShow = nullptr;
      form->show();
      form->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    Open();
  }

 private:
  TShown shown_;
};
