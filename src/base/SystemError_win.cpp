// SPDX-License-Identifier: GPL-3.0-or-later
// Error texts on Windows: GetLastError codes through FormatMessageW, in UTF-8 whatever the code
// page, without the line end the system puts after each text.
#include <windows.h>

#include <string_view>

#include "base/SystemError.h"
#include "base/WideText_win.h"

std::string SystemErrorText(int code) {
  if (IsOwnError(code)) return OwnErrorText(code);
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n > 0 && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  // The full stop too: the text stands inside a sentence of the program's.
  while (!wide.empty() &&
         std::wstring_view(L"\r\n .\u3002").find(wide.back()) != std::wstring_view::npos) {
    wide.pop_back();
  }
  if (wide.empty()) return "Error " + std::to_string(code);
  return Utf8FromWide(wide);
}
