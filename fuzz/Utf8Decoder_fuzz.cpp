// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the streaming UTF-8 decoder. Any chunking of any bytes gives the text of one
// chunk, which equals a decoding written straight from the table of well-formed sequences.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/Utf8Decoder.h"

namespace {

// The second byte's range for each lead byte; later bytes are always 80..BF.
struct TLead {
  int length;
  unsigned char low;
  unsigned char high;
};

TLead LeadOf(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

void Put(std::uint32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
}

// One U+FFFD per maximal ill-formed subpart; a truncated sequence at the end is one as well.
std::u16string Reference(std::string_view bytes) {
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const TLead l = LeadOf(lead);
    if (l.length == 1) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if (l.length == 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::uint32_t cp = lead & (0xFF >> (l.length + 1));
    std::size_t j = 1;
    for (; j < static_cast<std::size_t>(l.length) && i + j < bytes.size(); ++j) {
      const auto b = static_cast<unsigned char>(bytes[i + j]);
      const unsigned char low = j == 1 ? l.low : 0x80;
      const unsigned char high = j == 1 ? l.high : 0xBF;
      if (b < low || b > high) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (j == static_cast<std::size_t>(l.length)) {
      Put(cp, out);
    } else {
      out.push_back(0xFFFD);
    }
    i += j;
  }
  return out;
}

bool WellFormed(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

// Input: one byte n, then n bytes of chunk lengths (each 0..255, cycled), then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cuts = std::min<std::size_t>(data[0] % 17, size - 1);
  const std::vector<std::size_t> lengths(data + 1, data + 1 + cuts);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1 + cuts), size - 1 - cuts);

  TUtf8Decoder whole;
  std::u16string one = whole.Decode(bytes);
  const bool pendingAtEnd = whole.Pending();
  whole.Finish(one);

  TUtf8Decoder streaming;
  std::u16string many;
  const bool progress = std::any_of(lengths.begin(), lengths.end(), [](auto n) { return n > 0; });
  std::size_t at = 0;
  for (std::size_t k = 0; at < bytes.size(); ++k) {
    // Without any non-zero length, one round of empty chunks and then the rest at once.
    std::size_t n = lengths.empty() ? 1 : lengths[k % lengths.size()];
    if (!progress && k >= lengths.size()) n = bytes.size();
    n = std::min(n, bytes.size() - at);
    streaming.Decode(bytes.substr(at, n), many);
    // What a chunk gave is final: later bytes only ever add after it.
    if (many.size() > one.size() || one.compare(0, many.size(), many) != 0) std::abort();
    at += n;
  }
  if (streaming.Pending() != pendingAtEnd) std::abort();
  streaming.Finish(many);
  if (streaming.Pending()) std::abort();

  if (many != one) std::abort();
  if (one != Reference(bytes)) std::abort();
  if (one != Utf8ToUtf16(bytes)) std::abort();
  if (!WellFormed(one)) std::abort();
  // At most one code unit per byte, plus the replacement a truncated end gives.
  if (one.size() > bytes.size()) std::abort();
  // Back to UTF-8 and again gives the same text; well-formed input comes back byte for byte.
  const std::string back = Utf16ToUtf8(one);
  if (Utf8ToUtf16(back) != one) std::abort();
  if (one.find(u'\xFFFD') == std::u16string::npos && back != bytes) std::abort();

  // A reset drops only the partial character: what follows decodes as if from the start.
  TUtf8Decoder reset;
  std::u16string afterReset;
  const std::size_t half = bytes.size() / 2;
  reset.Decode(bytes.substr(0, half), afterReset);
  reset.Reset();
  afterReset.clear();
  reset.Decode(bytes.substr(half), afterReset);
  reset.Finish(afterReset);
  if (afterReset != Reference(bytes.substr(half))) std::abort();
  return 0;
}
