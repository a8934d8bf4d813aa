// SPDX-License-Identifier: GPL-3.0-or-later
// Dialogs in tests of the window: error boxes recorded instead of shown, and the next modal
// dialog answered.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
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

// Opens w's context menu as a right-click at pos does (or the menu key, with the reason
// Keyboard), hands the menu to use, and closes it; returns whether a menu came up.
inline bool UseContextMenu(QWidget* w, const std::function<void(QMenu& menu)>& use,
                           QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse,
                           QPoint pos = QPoint(3, 3)) {
  bool shown = false;
  // Owned here, so that it never fires after a widget that opened no menu.
  QTimer look;
  look.setSingleShot(true);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    shown = true;
    use(*menu);
    menu->close();
  });
  look.start(0);
  QContextMenuEvent event(reason, pos, w->mapToGlobal(pos));
  QApplication::sendEvent(w, &event);
  return shown;
}
