// SPDX-License-Identifier: GPL-3.0-or-later
// The next step of long work on the GUI thread, posted to run at the next turn of the loop.
#pragma once

#include <utility>

#include <QMetaObject>
#include <QObject>

// Runs step in receiver's thread once the events queued before it are handled, unless receiver
// is gone by then. A posted call, not a timer: timers wait while receive events keep the loop
// busy, and a search, a save or a relayout must go on meanwhile. Here rather than in vcl/, so
// that the receive area below it can use it too.
template <class F>
void PostStep(QObject* receiver, F&& step) {
  QMetaObject::invokeMethod(receiver, std::forward<F>(step), Qt::QueuedConnection);
}
