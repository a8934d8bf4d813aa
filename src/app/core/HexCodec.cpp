// The two hex conversions between byte strings and spaced hex text.
#include "app/core/HexCodec.h"

std::string BytesToHexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  if (bytes.empty()) return text;
  text.reserve(3 * bytes.size() + 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
    if (i == 0) text += ' ';
  }
  return text;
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
