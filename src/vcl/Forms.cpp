// The application object and the form.
#include "vcl/Forms.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QShowEvent>

#include "vcl/QtTranslation.h"
#include "vcl/SysUtils.h"

namespace {
TApplication theApplication;

std::string CurrentErrorMessage() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}
}  // namespace

TApplication* Application = &theApplication;

void TApplication::Initialize(int& argc, char** argv) {
  if (!QApplication::instance()) qtApp_ = std::make_unique<QApplication>(argc, argv);
  InstallQtTranslation();
  // The main form's closing ends the loop; a dialog shown before it must not.
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string exe =
      QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
  title_ = TitleFromExeName(exe.empty() && argc > 0 ? argv[0] : exe);
  QCoreApplication::setApplicationName(QString::fromStdString(title_));
}

int TApplication::Run() {
  if (!mainForm_) return 0;
  mainForm_->show();
  const int rc = QApplication::exec();
  delete mainForm_;
  mainForm_ = nullptr;
  // Qt must not outlive main(): static destruction order would tear it down too late.
  qtApp_.reset();
  return rc;
}

void TApplication::HandleException() noexcept {
  ShowErrorMessage(CurrentErrorMessage());
}

void TApplication::ShowErrorMessage(const std::string& message) noexcept {
  const std::string text = ErrorBoxText(message);
  if (title_.empty() && QCoreApplication::instance()) {
    title_ = TitleFromExeName(
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
  }
  // While a box is open, the same error again adds nothing; another waits for its turn.
  if (boxOpen_) {
    if (text != openText_ && std::find(pending_.begin(), pending_.end(), text) == pending_.end()) {
      pending_.push_back(text);
    }
    return;
  }
  boxOpen_ = true;
  openText_ = text;
  for (;;) {
    try {
      if (OnErrorBox) {
        OnErrorBox(openText_);
      } else {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                        QString::fromStdString(openText_), QMessageBox::Ok,
                        mainForm_ && mainForm_->isVisible() ? mainForm_ : nullptr);
        box.exec();
      }
    } catch (...) {
    }
    if (pending_.empty()) break;
    openText_ = pending_.front();
    pending_.pop_front();
  }
  boxOpen_ = false;
  openText_.clear();
}

TForm::TForm(QWidget* parent) : QWidget(parent) {}

std::string TForm::Caption() const {
  return windowTitle().toStdString();
}
void TForm::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A window manager's show on restoring from minimised is spontaneous; only our own counts.
  if (!e->spontaneous() && OnShow) Dispatch([this] { OnShow(this); });
}

void TForm::closeEvent(QCloseEvent* e) {
  QWidget::closeEvent(e);
  if (e->isAccepted() && Application->MainForm() == this) QCoreApplication::quit();
}
