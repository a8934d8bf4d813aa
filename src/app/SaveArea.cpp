// SPDX-License-Identifier: GPL-3.0-or-later
// TSaveArea: a step converts about a million characters (a few milliseconds); while the disk
// catches up the next step waits a millisecond rather than spinning.
#include "app/SaveArea.h"

#include <QProgressDialog>

#include "app/FileError.h"
#include "vcl/Forms.h"
#include "vcl/memo/PostStep.h"

namespace {
constexpr long long kStepBudget = 1 << 20;
}

TSaveArea::TSaveArea(TMemo* memo, const std::string& path, QWidget* window)
    : QObject(window), memo_(memo), path_(path), wasReadOnly_(memo->ReadOnly()) {
  saver_ = std::make_unique<TTextSaver>(memo->Model(), path);
  memo_->SetReadOnly(true);
  progress_ = new QProgressDialog(QStringLiteral("正在保存接收区..."), QStringLiteral("取消"), 0,
                                  1000, window);
  progress_->setWindowTitle(QStringLiteral("保存接收区"));
  // Not modal: the window goes on receiving and painting while a large log is written.
  progress_->setWindowModality(Qt::NonModal);
  progress_->setMinimumDuration(500);
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setValue(0);
  connect(progress_, &QProgressDialog::canceled, this, [this] { Cancel(); });
  wait_.setSingleShot(true);
  wait_.setInterval(1);
  connect(&wait_, &QTimer::timeout, this, [this] { Step(); });
  PostStep(this, [this] { Step(); });
}

TSaveArea::~TSaveArea() {
  if (!finished_) memo_->SetReadOnly(wasReadOnly_);
  delete progress_;
}

void TSaveArea::Cancel() {
  if (!finished_) Finish();
}

void TSaveArea::Step() {
  if (finished_) return;
  const long long before = saver_->Done();
  bool done = false;
  try {
    done = saver_->Step(kStepBudget);
  } catch (const EFileError& e) {
    const std::string message = FileErrorMessage("保存接收区失败", path_, e);
    Finish();
    Dispatch([&] { throw Exception(message); });
    return;
  }
  if (done) {
    Finish();
    return;
  }
  const long long total = std::max(saver_->Total(), 1LL);
  if (progress_) progress_->setValue(static_cast<int>(saver_->Done() * 1000 / total));
  if (saver_->Done() == before) {
    wait_.start();
  } else {
    PostStep(this, [this] { Step(); });
  }
}

void TSaveArea::Finish() {
  finished_ = true;
  wait_.stop();
  // Dropping an unfinished saver removes its temporary file.
  saver_.reset();
  memo_->SetReadOnly(wasReadOnly_);
  if (progress_) {
    // Hiding is not enough: the dialog's own timer would show it once its 500 ms are up.
    progress_->disconnect(this);
    progress_->cancel();
    progress_->hide();
    progress_->deleteLater();
  }
  if (OnFinished) OnFinished();
}
