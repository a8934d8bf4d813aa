// SPDX-License-Identifier: GPL-3.0-or-later
// Panel and timer of the class-library layer.
#include "vcl/ExtCtrls.h"

#include <algorithm>
#include <limits>

#include "vcl/Forms.h"
#include "vcl/InputHold.h"

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);
}

std::chrono::steady_clock::time_point NextTickDue(std::chrono::steady_clock::time_point due,
                                                  std::chrono::steady_clock::time_point now,
                                                  std::chrono::milliseconds interval) {
  if (interval <= std::chrono::milliseconds::zero()) return now;
  auto next = due + interval;
  if (next <= now) next += ((now - next) / interval + 1) * interval;
  return next;
}

TTimer::TTimer(QObject* owner) : QObject(owner) {
  timer_.setSingleShot(true);
  // Qt's coarse timers may fire 5% early or late; the platform's timer keeps to the millisecond.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Expired(); });
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void TTimer::SetInterval(std::uint32_t interval) {
  if (interval == interval_) return;
  interval_ = interval;
  Restart();
}

void TTimer::Restart() {
  timer_.stop();
  held_ = false;
  if (!enabled_ || interval_ == 0) return;
  due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_);
  Arm();
}

void TTimer::Arm() {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(due_ - std::chrono::steady_clock::now()).count();
  timer_.start(
      static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max())));
}

std::int64_t TTimer::RemainingMs() const {
  if (!timer_.isActive()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      due_ - std::chrono::steady_clock::now());
  return std::max<std::int64_t>(0, left.count());
}

void TTimer::Expired() {
  const auto now = std::chrono::steady_clock::now();
  // A period longer than QTimer takes, or a wake a little early, waits on for the rest.
  if (now < due_) {
    Arm();
    return;
  }
  // Ticks that fall due while the GUI thread waits for a send come as one, after the wait.
  if (const TInputHold* hold = TInputHold::Find(); hold && hold->Waiting()) {
    if (!held_) {
      held_ = true;
      TInputHold::Get().AfterWait(this, [this] {
        if (!held_) return;
        held_ = false;
        Expired();
      });
    }
    return;
  }
  due_ = NextTickDue(due_, now, std::chrono::milliseconds(interval_));
  Arm();
  if (OnTimer) Dispatch([this] { OnTimer(this); }, TErrorSource::Timer);
}
