// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16 code units: surrogate tests, pairing, and the one UTF-16 to UTF-8 encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
inline bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}
inline bool IsSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
inline char32_t CombineSurrogates(char16_t high, char16_t low) {
  return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

// Appends text as UTF-8; a lone surrogate gives U+FFFD. Writing through a pointer into room made
// once is several times faster than growing the string a byte at a time, which matters at 1 G
// characters.
inline void AppendUtf8(std::u16string_view text, std::string& out) {
  const std::size_t old = out.size();
  out.resize(old + 3 * text.size());
  char* p = out.data() + old;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp < 0x80) {
      *p++ = static_cast<char>(cp);
      continue;
    }
    if (cp < 0x800) {
      *p++ = static_cast<char>(0xC0 | (cp >> 6));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
      continue;
    }
    if (IsSurrogate(text[i])) {
      if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        // Four bytes from two code units: within the three a unit has room for.
        cp = CombineSurrogates(text[i], text[i + 1]);
        ++i;
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        continue;
      }
      cp = 0xFFFD;
    }
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}
