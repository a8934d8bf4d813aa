// Panel and timer of the class-library layer.
#include "vcl/ExtCtrls.h"

#include <algorithm>
#include <limits>

#include "vcl/Forms.h"

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);
}

TTimer::TTimer(QObject* owner) : QObject(owner) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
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
  if (!enabled_ || interval_ == 0) return;
  remaining_ = interval_;
  started_.start();
  timer_.setTimerType(interval_ < 100 ? Qt::PreciseTimer : Qt::CoarseTimer);
  timer_.start(
      static_cast<int>(std::min<std::int64_t>(remaining_, std::numeric_limits<int>::max())));
}

std::int64_t TTimer::RemainingMs() const {
  if (!timer_.isActive()) return -1;
  return std::max<std::int64_t>(0, remaining_ - started_.elapsed());
}

void TTimer::Step() {
  // A period longer than QTimer takes runs in steps until the whole interval has passed.
  const std::int64_t left = remaining_ - started_.elapsed();
  if (left > 0 && remaining_ > std::numeric_limits<int>::max()) {
    remaining_ = left;
    started_.start();
    timer_.start(static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max())));
    return;
  }
  Tick();
}

void TTimer::Tick() {
  // The next period counts from this tick, as a repeating timer would.
  remaining_ = interval_;
  started_.start();
  timer_.start(
      static_cast<int>(std::min<std::int64_t>(remaining_, std::numeric_limits<int>::max())));
  if (OnTimer) Dispatch([this] { OnTimer(this); });
}
