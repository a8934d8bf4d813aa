// Text between the program's 8-bit code page and the wide-character calls of Windows.
#pragma once

#include <string>

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
