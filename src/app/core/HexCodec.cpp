// SPDX-License-Identifier: GPL-3.0-or-later
// The two hex conversions between byte strings and spaced hex text.
#include "app/core/HexCodec.h"

std::string BytesToHexText(std::string_view bytes) {
  std::string text;
  BytesToHexText(bytes, text);
  return text;
}

void BytesToHexText(std::string_view bytes, std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text.resize(bytes.empty() ? 0 : 3 * bytes.size() + 1);
  char* out = text.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[0] = ' ';
    out[1] = kDigits[b >> 4];
    out[2] = kDigits[b & 0x0F];
    out += 3;
    if (i == 0) *out++ = ' ';
  }
}

namespace {
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string HexTextToBytes(std::string_view text) {
  std::string bytes;
  std::size_t p = 0;
  while (p < text.size()) {
    const int high = HexDigitValue(text[p]);
    if (high < 0) {
      ++p;
      continue;
    }
    const int low = p + 1 < text.size() ? HexDigitValue(text[p + 1]) : -1;
    bytes += static_cast<char>(low < 0 ? high : high * 16 + low);
    p += 2;
  }
  return bytes;
}
