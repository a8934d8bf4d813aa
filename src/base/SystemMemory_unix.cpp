// SPDX-License-Identifier: GPL-3.0-or-later
// Physical memory on Linux: the page count times the page size.
#include "base/SystemMemory.h"

#include <unistd.h>

long long PhysicalMemoryBytes() {
  const long long pages = sysconf(_SC_PHYS_PAGES);
  const long long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return pages * pageSize;
}
