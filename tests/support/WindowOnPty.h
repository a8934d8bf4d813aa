// The main window with its port open on a pseudo-terminal the test plays as the device, error
// boxes recorded. A fixture that works in the window as the user does asks for it shown and
// active; its setup dialog at start stays away, the port being the test's pty.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include "app/Frmain.h"
#include "support/Dialogs.h"
#include "support/PtyDevice.h"

class WindowOnPty : public ::testing::Test {
 protected:
  enum class TShown { No, Active };
  explicit WindowOnPty(TShown shown = TShown::No) : shown_(shown) {}

  void SetUp() override {
    form = new TForm1(nullptr);
    if (shown_ == TShown::Active) {
      form->OnShow = nullptr;
      form->show();
      form->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    form->ComPort->SetPort(pty.Path());
    form->Button_Open->Click();
    ASSERT_TRUE(form->ComPort->Connected());
  }
  void TearDown() override {
    delete form;
    form = nullptr;
  }

  TPtyDevice pty;
  TErrorRecorder errors;
  TForm1* form = nullptr;

 private:
  TShown shown_;
};
