// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/LineStamps.h"

#include <cstdio>

std::string LineStamp(int hour, int minute, int second, int millisecond) {
  char text[32];
  std::snprintf(text, sizeof text, "[%02d:%02d:%02d.%03d] ", hour, minute, second, millisecond);
  return text;
}

std::string StampLines(std::string_view bytes, char16_t lastShown, const std::string& stamp) {
  std::string out;
  out.reserve(bytes.size() + stamp.size());
  bool atStart = lastShown == 0 || lastShown == u'\n';
  bool afterCr = lastShown == u'\r';
  for (const char c : bytes) {
    // A CR's line break is settled only by the next byte. After a shown CR, "\nA" passes the LF
    // unstamped and stamps A, while "A" is stamped at once; the flag carries this across chunks.
    if (afterCr && c != '\n') atStart = true;
    afterCr = false;
    if (atStart) {
      out += stamp;
      atStart = false;
    }
    out += c;
    if (c == '\n') atStart = true;
    if (c == '\r') afterCr = true;
  }
  return out;
}
