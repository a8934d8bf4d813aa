// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the receive area to a file: in steps between the window's other work, with a progress
// dialog that can cancel. The area takes no edits meanwhile (received text still appends after
// the part being saved). A cancelled or failed save leaves nothing under the chosen name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include "text/TextSaver.h"
#include "vcl/memo/Memo.h"

class TSaveArea : public QObject {
 public:
  // Starts the save; a file that can't be made ends it soon after with an error box.
  TSaveArea(TMemo* memo, const std::string& path, QWidget* window);
  ~TSaveArea() override;

  bool Finished() const { return finished_; }
  void Cancel();
  QProgressDialog* Progress() const { return progress_; }

  // Raised once when the save has ended, whichever way; may deleteLater() the save.
  std::function<void()> OnFinished;

 private:
  void Step();
  void Finish();

  TMemo* memo_;
  std::string path_;
  std::unique_ptr<TTextSaver> saver_;
  QPointer<QProgressDialog> progress_;
  QTimer wait_;
  bool wasReadOnly_;
  bool finished_ = false;
};
