// Streaming UTF-8 decoding with the state kept between chunks.
#include "text/Utf8Decoder.h"

#include "text/Utf16.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void PutCodePoint(std::uint32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

void TUtf8Decoder::Decode(std::string_view bytes, std::u16string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  out.reserve(out.size() + bytes.size());
  while (p < end) {
    if (needed_ == 0) {
      // Received text is mostly ASCII: copy runs of it without the state machine.
      const auto* run = p;
      while (run < end && *run < 0x80)
        ++run;
      if (run != p) {
        out.append(p, run);
        p = run;
        continue;
      }
      const unsigned char b = *p++;
      if (b >= 0xC2 && b <= 0xDF) {
        needed_ = 1;
        codePoint_ = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower_ = 0xA0;
        if (b == 0xED) upper_ = 0x9F;
        needed_ = 2;
        codePoint_ = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower_ = 0x90;
        if (b == 0xF4) upper_ = 0x8F;
        needed_ = 3;
        codePoint_ = b & 0x07;
      } else {
        out.push_back(kReplacement);
      }
      continue;
    }
    const unsigned char b = *p;
    if (b < lower_ || b > upper_) {
      // The sequence ends here; this byte starts afresh, so it is not consumed.
      Reset();
      out.push_back(kReplacement);
      continue;
    }
    ++p;
    lower_ = 0x80;
    upper_ = 0xBF;
    codePoint_ = (codePoint_ << 6) | (b & 0x3F);
    if (++seen_ == needed_) {
      PutCodePoint(codePoint_, out);
      Reset();
    }
  }
}

std::u16string TUtf8Decoder::Decode(std::string_view bytes) {
  std::u16string out;
  Decode(bytes, out);
  return out;
}

void TUtf8Decoder::Finish(std::u16string& out) {
  if (Pending()) out.push_back(kReplacement);
  Reset();
}

void TUtf8Decoder::Reset() {
  codePoint_ = 0;
  needed_ = 0;
  seen_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  TUtf8Decoder decoder;
  std::u16string out;
  decoder.Decode(bytes, out);
  decoder.Finish(out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(text, out);
  return out;
}
