// Dialogs in tests of the window: error boxes recorded instead of shown, and the next modal
// dialog answered.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "vcl/Forms.h"

// Replaces the error box with a list of the texts it would have shown.
class TErrorRecorder {
 public:
  TErrorRecorder() {
    Application->ForgetClosedBoxes();
    Application->OnErrorBox = [this](const std::string& text) { Texts.push_back(text); };
  }
  ~TErrorRecorder() { Application->OnErrorBox = nullptr; }
  std::vector<std::string> Texts;
};

// Presses a button of the next modal dialog once it is up.
inline void AnswerNextModal(const std::function<void(QWidget* modal)>& answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      answer(modal);
    }
  });
  timer->start();
}
