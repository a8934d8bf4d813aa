// SPDX-License-Identifier: GPL-3.0-or-later
// Panel and timer of the class-library layer.
#pragma once

#include <chrono>
#include <cstdint>

#include <QFrame>
#include <QTimer>

#include "vcl/Classes.h"

class TPanel : public QFrame {
 public:
  explicit TPanel(QWidget* parent);
};

// When the tick after one due at `due` comes, seen at `now`: one interval later, or, when the
// GUI thread was held past that too, the first of the same grid still ahead, so ticks keep
// their phase instead of drifting by each delay.
std::chrono::steady_clock::time_point NextTickDue(std::chrono::steady_clock::time_point due,
                                                  std::chrono::steady_clock::time_point now,
                                                  std::chrono::milliseconds interval);

// Ticks every Interval milliseconds while Enabled and Interval is not 0; the first tick comes one
// full interval after it is enabled or its interval changed. Interval is unsigned 32-bit; periods
// longer than QTimer's signed int are counted down in steps.
class TTimer : public QObject {
 public:
  explicit TTimer(QObject* owner = nullptr);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t interval);
  // Whether a period is being counted (enabled with a non-zero interval).
  bool Running() const { return timer_.isActive() || held_; }
  // Milliseconds until the next tick, -1 when not running.
  std::int64_t RemainingMs() const;

  TNotifyEvent OnTimer;

 private:
  void Restart();
  void Arm();
  void Expired();

  bool enabled_ = false;
  bool held_ = false;  // a tick fell due while the GUI thread waited for a send
  std::uint32_t interval_ = 1000;
  std::chrono::steady_clock::time_point due_;
  QTimer timer_;
};
