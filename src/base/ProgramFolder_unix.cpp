// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder from /proc/self/exe.
#include "base/ProgramFolder.h"

#include <unistd.h>

#include <climits>

// Cuts the running executable's link target at its last slash, so "/opt/app/tool" gives
// "/opt/app".
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so n alone bounds the text.
  const std::string file(path, static_cast<std::size_t>(n));
  const auto slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}
