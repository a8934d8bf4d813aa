// SPDX-License-Identifier: GPL-3.0-or-later
// Error texts on POSIX systems: errno values through strerror.
#include <cstring>

#include "base/SystemError.h"

std::string SystemErrorText(int code) {
  if (IsOwnError(code)) return OwnErrorText(code);
  return std::strerror(code);
}
