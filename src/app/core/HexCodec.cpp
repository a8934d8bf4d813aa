// SPDX-License-Identifier: GPL-3.0-or-later
// The two hex conversions between byte strings and spaced hex text.
#include "app/core/HexCodec.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

std::string BytesToHexText(std::string_view bytes) {
  std::string text;
  BytesToHexText(bytes, text);
  return text;
}

namespace {

// A space and the byte's two digits, in the order they are stored, with a spare fourth byte so
// that each value is one four-byte store.
constexpr std::array<std::uint32_t, 256> HexUnits() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::uint32_t, 256> units{};
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char unit[4] = {' ', static_cast<unsigned char>(kDigits[b >> 4]),
                                   static_cast<unsigned char>(kDigits[b & 0x0F]), ' '};
    // The store below copies bytes in memory order whatever the byte order of the processor.
    units[b] = std::bit_cast<std::uint32_t>(unit);
  }
  return units;
}

constexpr std::array<std::uint32_t, 256> kHexUnits = HexUnits();

}  // namespace

void BytesToHexText(std::string_view bytes, std::string& text) {
  if (bytes.empty()) {
    text.clear();
    return;
  }
  // " 41 " first, then " 42" and so on; each store writes one byte past its value, which the
  // next value or the spare byte at the end takes.
  text.resize(3 * bytes.size() + 2);
  char* out = text.data();
  std::memcpy(out, &kHexUnits[static_cast<unsigned char>(bytes[0])], 4);
  out += 4;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    std::memcpy(out, &kHexUnits[static_cast<unsigned char>(bytes[i])], 4);
    out += 3;
  }
  text.resize(3 * bytes.size() + 1);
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
