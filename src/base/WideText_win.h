// SPDX-License-Identifier: GPL-3.0-or-later
// Text between the wide-character calls of Windows and the program's 8-bit texts: the code page
// (port names) or UTF-8 (file paths and messages).
#pragma once

#include <string>

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// Text between UTF-8, the program's own texts and the window's file paths, and wide characters.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
