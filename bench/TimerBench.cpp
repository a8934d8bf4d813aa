// SPDX-License-Identifier: GPL-3.0-or-later
// How closely the automatic-send timer keeps to its interval: the first tick after enabling and
// the lateness of later ticks against the grid of whole intervals, in milliseconds.
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "vcl/ExtCtrls.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  using Clock = std::chrono::steady_clock;
  std::printf("%9s %6s %14s %14s %14s\n", "interval", "ticks", "first tick", "min lateness",
              "max lateness");
  for (int interval : {10, 100, 250, 1000}) {
    const int count = std::max(5, 2000 / interval);
    TTimer timer;
    std::vector<double> late;
    double first = 0;
    Clock::time_point start;
    timer.OnTimer = [&](TObject*) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (late.empty()) first = ms;
      late.push_back(ms - interval * static_cast<double>(late.size() + 1));
      if (static_cast<int>(late.size()) == count) QApplication::quit();
    };
    timer.SetInterval(static_cast<std::uint32_t>(interval));
    start = Clock::now();
    timer.SetEnabled(true);
    QApplication::exec();
    timer.SetEnabled(false);
    const auto [lo, hi] = std::minmax_element(late.begin(), late.end());
    std::printf("%6d ms %6d %11.3f ms %11.3f ms %11.3f ms\n", interval, count, first, *lo, *hi);
  }
  return 0;
}
