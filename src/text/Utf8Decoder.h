// SPDX-License-Identifier: GPL-3.0-or-later
// Streaming UTF-8 to UTF-16 decoding for received bytes, and UTF-16 back to UTF-8. A character
// split between two chunks decodes once; invalid bytes become U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decodes a byte stream given in arbitrary chunks. The result of any chunking equals that of one
// chunk. Ill-formed input gives one U+FFFD per maximal ill-formed subpart, the way Qt, browsers
// and the Unicode standard's recommended practice do.
class TUtf8Decoder {
 public:
  // Appends the text of the next bytes to out; a character left incomplete waits for the next call.
  void Decode(std::string_view bytes, std::u16string& out);
  std::u16string Decode(std::string_view bytes);
  // The same into a buffer with room for bytes.size() + 2 units; returns the end of the output.
  char16_t* DecodeInto(std::string_view bytes, char16_t* out);
  // Decodes into one byte a character while every character is below U+0100, with room for
  // bytes.size() units: stops after the first character that is not, which the next DecodeInto
  // puts out first. Removes what it read from `bytes`; returns the end of the output.
  unsigned char* DecodeLatin1Into(std::string_view& bytes, unsigned char* out);
  // A character DecodeLatin1Into stopped at, not yet put out.
  bool Held() const { return held_ != 0; }
  // End of the stream: a pending partial character gives U+FFFD.
  void Finish(std::u16string& out);
  // Drops a pending partial character without output.
  void Reset();
  bool Pending() const { return needed_ != 0; }

 private:
  template <class Unit>
  Unit* DecodeUnits(const unsigned char*& p, const unsigned char* end, Unit* out);

  char32_t held_ = 0;
  std::uint32_t codePoint_ = 0;
  int needed_ = 0;
  int seen_ = 0;
  unsigned char lower_ = 0x80;
  unsigned char upper_ = 0xBF;
};

// What a zero-terminated string of these bytes holds: everything before the first zero byte.
inline std::string_view TextUpToZero(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

// One complete text: a partial character at the end gives U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);
// Lone surrogates give U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
