// SPDX-License-Identifier: GPL-3.0-or-later
// Physical memory on Windows, as GlobalMemoryStatusEx reports it.
#include "base/SystemMemory.h"

#include <windows.h>

long long PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<long long>(status.ullTotalPhys);
}
