// SPDX-License-Identifier: GPL-3.0-or-later
// The code of the port error an action throws, 0 when it throws none.
#pragma once

#include <functional>

#include "cport/device/ComSettings.h"

inline int CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EComPort& e) {
    return e.Code();
  }
  return 0;
}
