// The application object and the form; how user input is held while the GUI thread waits for a
// send or an error box is open.
#include "vcl/Forms.h"

#include <algorithm>
#include <atomic>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QShowEvent>
#include <QWindow>

#include "base/SysUtils.h"
#include "vcl/QtTranslation.h"
#include "vcl/StdCtrls.h"

namespace {
TApplication theApplication;

const QEvent::Type kDrainEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
std::atomic<unsigned> postedFromThreads{0};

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

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

// Drags carry data that a copy of the event does not keep alive: refused rather than held.
bool IsDrag(QEvent::Type type) {
  return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

// The widget a mouse event is for, whether it reached the window or the widget itself.
QWidget* MouseTarget(QObject* receiver, QEvent* e) {
  if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver);
  auto* window = qobject_cast<QWindow*>(receiver);
  if (!window) return nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() != window) continue;
    QWidget* child = top->childAt(static_cast<QMouseEvent*>(e)->position().toPoint());
    return child ? child : top;
  }
  return nullptr;
}

// The top-level widget behind a window or a widget.
QWidget* TopLevel(QObject* receiver) {
  if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver)->window();
  auto* window = qobject_cast<QWindow*>(receiver);
  if (!window) return nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() == window) return top;
  }
  return nullptr;
}

// Whether this input presses a button that ends a wait: a left press on it, or the space key
// while it has the focus (the keys a push button clicks on).
bool StopsWait(QObject* receiver, QEvent* e) {
  QWidget* target = nullptr;
  if (e->type() == QEvent::MouseButtonPress) {
    if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
    target = MouseTarget(receiver, e);
  } else if (e->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() != Qt::Key_Space || key->isAutoRepeat()) return false;
    if (receiver->isWidgetType()) {
      target = static_cast<QWidget*>(receiver);
    } else if (QWidget* top = TopLevel(receiver)) {
      target = top->focusWidget();
    }
  }
  auto* button = dynamic_cast<TButton*>(target);
  return button && button->isEnabled() && button->StopsWait && button->StopsWait();
}

// A close request for a form: the program's own windows are forms, its dialogs are not.
TForm* ClosedForm(QObject* receiver, const QEvent* e) {
  if (e->type() != QEvent::Close) return nullptr;
  if (receiver->isWidgetType() && !static_cast<QWidget*>(receiver)->isWindow()) return nullptr;
  return dynamic_cast<TForm*>(TopLevel(receiver));
}

bool BelongsTo(QObject* receiver, const QWidget* window) {
  if (!window) return false;
  if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver)->window() == window;
  return receiver == window->windowHandle();
}
}  // namespace

// One queue, in order, of the user input held back and of the calls put off while the GUI
// thread waited; it is delivered one item per turn of the message loop once no wait runs.
class TInputHold : public QObject {
 public:
  explicit TInputHold(QObject* parent) : QObject(parent) { parent->installEventFilter(this); }

  struct TItem {
    QPointer<QObject> Receiver;
    std::unique_ptr<QEvent> Event;
    std::function<void()> Call;
  };

  int WaitDepth = 0;
  bool Ended = false;
  bool Replaying = false;
  QWidget* Box = nullptr;
  QPointer<QWidget> CloseAsked;  // a form whose close was asked for under the box
  std::deque<TItem> Items;

  void Add(TItem item) {
    Items.push_back(std::move(item));
    ScheduleDrain();
  }
  void ScheduleDrain() {
    if (drainPosted_ || Items.empty() || WaitDepth > 0) return;
    drainPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kDrainEventType));
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != kDrainEventType) return QObject::event(e);
    drainPosted_ = false;
    DrainOne();
    return true;
  }

  bool eventFilter(QObject* receiver, QEvent* e) override {
    SeePostedFromThread();
    const QEvent::Type type = e->type();
    TForm* closed = ClosedForm(receiver, e);
    if (!closed && !IsUserInput(type) && !IsDrag(type)) return false;
    if (WaitDepth > 0) {
      if (IsDrag(type)) return Refuse(e);
      if (closed || StopsWait(receiver, e)) Ended = true;
      Hold(receiver, e);
      return true;
    }
    if (Box) {
      if (BelongsTo(receiver, Box)) return false;
      // The window behind the box takes no input, as a disabled one; its close waits for the box.
      if (closed) CloseAsked = closed;
      return Refuse(e);
    }
    if (Replaying || Items.empty() || IsDrag(type)) return false;
    // Input that comes while held input is still being delivered goes behind it.
    Hold(receiver, e);
    return true;
  }

 private:
  static bool Refuse(QEvent* e) {
    e->ignore();
    return true;
  }
  void Hold(QObject* receiver, QEvent* e) {
    Add({receiver, std::unique_ptr<QEvent>(e->clone()), {}});
    // The sender takes a held close request as refused for now; it comes back after the wait.
    if (e->type() == QEvent::Close) e->ignore();
  }

  void DrainOne() {
    if (WaitDepth > 0 || Items.empty()) return;
    TItem& front = Items.front();
    // Input for the window behind an open box waits until the box has closed.
    if (Box && front.Receiver && !BelongsTo(front.Receiver, Box)) return;
    TItem item = std::move(front);
    Items.pop_front();
    if (item.Call) {
      item.Call();
    } else if (item.Receiver) {
      const bool saved = Replaying;
      Replaying = true;
      QCoreApplication::sendEvent(item.Receiver, item.Event.get());
      Replaying = saved;
    }
    ScheduleDrain();
  }

  bool drainPosted_ = false;
};

TApplication* Application = &theApplication;

void SeePostedFromThread() noexcept {
  postedFromThreads.load(std::memory_order_acquire);
}

void PostFromThread(QObject* receiver, QEvent* event) {
  postedFromThreads.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(receiver, event);
}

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

TInputHold* TApplication::FindHold() const {
  return static_cast<TInputHold*>(hold_.data());
}

TInputHold& TApplication::Hold() {
  // A child of the Qt application, so that it goes with it.
  if (!hold_) hold_ = new TInputHold(QCoreApplication::instance());
  return *FindHold();
}

bool TApplication::Waiting() const {
  const TInputHold* hold = FindHold();
  return hold && hold->WaitDepth > 0;
}

bool TApplication::WaitUntil(const std::function<bool()>& done) {
  if (done()) return true;
  TInputHold& hold = Hold();
  ++hold.WaitDepth;
  // Whatever is being delivered from an earlier hold is held again during this wait.
  const bool replaying = hold.Replaying;
  hold.Replaying = false;
  bool finished = true;
  while (!(finished = done()) && !hold.Ended) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  hold.Replaying = replaying;
  if (--hold.WaitDepth == 0) hold.Ended = false;
  hold.ScheduleDrain();
  return finished;
}

void TApplication::AfterWait(QObject* owner, std::function<void()> call) {
  QPointer<QObject> guard(owner);
  Hold().Add({nullptr, nullptr, [guard, call = std::move(call)] {
                if (guard) call();
              }});
}

void TApplication::HandleException(TErrorSource source) noexcept {
  ShowErrorMessage(CurrentErrorMessage(), source);
}

void TApplication::ShowErrorMessage(const std::string& message, TErrorSource source) noexcept {
  const std::string text = ErrorBoxText(message);
  if (title_.empty() && QCoreApplication::instance()) {
    title_ = TitleFromExeName(
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
  }
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(closedAt_,
                [now](const auto& entry) { return now - entry.second >= kRepeatQuietTime; });
  // The user just closed this box: a tick that fails the same way again does not bring it back.
  if (source == TErrorSource::Timer && closedAt_.count(text)) return;
  // While a box is open, the same error again adds nothing; another waits for its turn.
  if (boxOpen_) {
    if (text != openText_ && std::find(pending_.begin(), pending_.end(), text) == pending_.end()) {
      pending_.push_back(text);
    }
    return;
  }
  // No box opens inside a wait: it comes once the wait is over.
  if (QCoreApplication::instance() && Waiting()) {
    try {
      AfterWait(QCoreApplication::instance(),
                [this, text, source] { ShowErrorMessage(text, source); });
    } catch (...) {
    }
    return;
  }
  boxOpen_ = true;
  openText_ = text;
  QPointer<QWidget> closeAsked;
  for (;;) {
    try {
      closeAsked = RunBox(openText_);
    } catch (...) {
    }
    closedAt_[openText_] = std::chrono::steady_clock::now();
    if (closeAsked || pending_.empty()) break;
    openText_ = pending_.front();
    pending_.pop_front();
  }
  boxOpen_ = false;
  openText_.clear();
  if (closeAsked) {
    pending_.clear();
    // The form's close asked for under the box: it closes now that the box has.
    QWidget* form = closeAsked;
    AfterWait(form, [form] { form->close(); });
  }
}

QWidget* TApplication::RunBox(const std::string& text) {
  if (OnErrorBox) {
    OnErrorBox(text);
    return nullptr;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                  QString::fromStdString(text), QMessageBox::Ok,
                  mainForm_ && mainForm_->isVisible() ? mainForm_ : nullptr);
  // Not modal to Qt, which would drop the main form's close request; the hold keeps input from
  // the window behind the box instead, and keeps its close request for later.
  box.setWindowModality(Qt::NonModal);
  TInputHold& hold = Hold();
  QWidget* outerBox = hold.Box;
  QPointer<QWidget> outerClose = hold.CloseAsked;
  hold.Box = &box;
  hold.CloseAsked = nullptr;
  QEventLoop loop;
  QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
  box.show();
  loop.exec();
  QWidget* closeAsked = hold.CloseAsked;
  hold.Box = outerBox;
  hold.CloseAsked = outerClose;
  hold.ScheduleDrain();
  return closeAsked;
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
