// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder from the module's file name, asked in wide characters and as long as it
// is: the code page's call would spell a folder it can't as question marks.
#include "base/ProgramFolder.h"

#include <windows.h>

#include "base/WideText_win.h"

std::string ProgramFolder() {
  std::wstring file(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
    if (n == 0) return {};
    if (n < file.size()) {
      file.resize(n);
      break;
    }
    // Cut short: the longest path Windows has is 32767 characters.
    if (file.size() > 32767) return {};
    file.resize(2 * file.size());
  }
  const auto slash = file.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : Utf8FromWide(file.substr(0, slash));
}
