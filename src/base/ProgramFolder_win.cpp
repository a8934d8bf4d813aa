// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder from the module's file name.
#include "base/ProgramFolder.h"

#include <windows.h>

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  const std::string file(path, n);
  const auto slash = file.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}
