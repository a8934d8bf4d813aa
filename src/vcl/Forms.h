// The application object (title, main form, message loop, error box) and the form.
#pragma once

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "vcl/Classes.h"

class TForm;
class TInputHold;

// Where an error that reaches the error box came from.
enum class TErrorSource { User, Timer, Port };

class TApplication {
 public:
  TApplication() = default;
  // A Qt application still alive at static destruction is left to the system to reclaim.
  ~TApplication() { (void)qtApp_.release(); }
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Creates the Qt application when none exists yet and takes the title from the program file.
  void Initialize(int& argc, char** argv);
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }

  template <class T>
  void CreateForm(T*& ref) {
    ref = new T(nullptr);
    if (!mainForm_) mainForm_ = ref;
  }
  TForm* MainForm() const { return mainForm_; }
  // Shows the main form and runs the message loop until it closes; destroys the main form.
  int Run();

  // Shows the error box for the error being handled (call from a catch block).
  void HandleException(TErrorSource source = TErrorSource::User) noexcept;
  // Shows the error box with this message. After the user closed a box, the same message from a
  // timer tick opens none for kRepeatQuietTime, so a repeating failure cannot trap the user.
  void ShowErrorMessage(const std::string& message,
                        TErrorSource source = TErrorSource::User) noexcept;
  static constexpr std::chrono::milliseconds kRepeatQuietTime{2000};
  // Forgets which boxes the user closed lately (each test case starts afresh).
  void ForgetClosedBoxes() { closedAt_.clear(); }

  // Keeps the window drawn while the GUI thread waits for done(): paints, exposes and posted
  // events (the port's) are handled, done() is asked after each of them; user input stays
  // queued and is delivered in order after the wait. A press on a button whose StopsWait says
  // so, or the main form's close request, ends the wait early (and is delivered after it too):
  // then this returns false. Whoever makes done() true must post an event to wake the wait.
  // No timer handler and no error box runs inside the wait: they come after it.
  bool WaitUntil(const std::function<bool()>& done);
  bool Waiting() const;
  // Runs call once the current wait has ended (at once, queued, when none runs), unless owner
  // is gone by then.
  void AfterWait(QObject* owner, std::function<void()> call);

  // Tests replace the error box with a recorder: it gets the message as it would be shown.
  std::function<void(const std::string& text)> OnErrorBox;

 private:
  TInputHold& Hold();
  TInputHold* FindHold() const;
  // Shows one box and returns when the user closed it: the form whose close was asked for
  // meanwhile, if any.
  QWidget* RunBox(const std::string& text);

  std::string title_;
  TForm* mainForm_ = nullptr;
  bool boxOpen_ = false;
  std::string openText_;
  std::deque<std::string> pending_;
  // When the user closed the last box of each text.
  std::map<std::string, std::chrono::steady_clock::time_point> closedAt_;
  QPointer<QObject> hold_;  // a TInputHold, a child of the Qt application
  std::unique_ptr<QObject> qtApp_;
};

extern TApplication* Application;

// Posts an event to an object of the GUI thread from another thread. ThreadSanitizer does not
// see the locks of Qt's event queue: the release here pairs with the acquire where the GUI
// thread first looks at an event, so the event's making is ordered before its reading.
void PostFromThread(QObject* receiver, QEvent* event);
// Called where the GUI thread first looks at an event that may have come by PostFromThread.
void SeePostedFromThread() noexcept;

// Runs a handler dispatched from Qt; an error it raises goes to the error box.
template <class F>
void Dispatch(F&& handler, TErrorSource source = TErrorSource::User) noexcept {
  try {
    handler();
  } catch (...) {
    Application->HandleException(source);
  }
}

class TForm : public QWidget {
 public:
  explicit TForm(QWidget* parent = nullptr);
  std::string Caption() const;
  void SetCaption(const std::string& caption);

  TNotifyEvent OnShow;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};
