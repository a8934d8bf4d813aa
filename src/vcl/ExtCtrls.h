// Panel and timer of the class-library layer.
#pragma once

#include <cstdint>

#include <QElapsedTimer>
#include <QFrame>
#include <QTimer>

#include "vcl/Classes.h"

class TPanel : public QFrame {
 public:
  explicit TPanel(QWidget* parent);
};

// Ticks every Interval milliseconds while Enabled and Interval is not 0. Interval is unsigned
// 32-bit; periods longer than QTimer's signed int are counted down in steps.
class TTimer : public QObject {
 public:
  explicit TTimer(QObject* owner = nullptr);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t interval);
  // Whether a period is being counted (enabled with a non-zero interval).
  bool Running() const { return timer_.isActive(); }
  // Milliseconds until the next tick, -1 when not running.
  std::int64_t RemainingMs() const;

  TNotifyEvent OnTimer;

 private:
  void Restart();
  void Step();
  void Tick();

  bool enabled_ = false;
  std::uint32_t interval_ = 1000;
  std::int64_t remaining_ = 0;
  QElapsedTimer started_;
  QTimer timer_;
};
