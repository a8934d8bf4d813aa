// SPDX-License-Identifier: GPL-3.0-or-later
// Time stamps at the start of received lines.
#pragma once

#include <string>
#include <string_view>

// "[HH:MM:SS.mmm] ".
std::string LineStamp(int hour, int minute, int second, int millisecond);

// bytes with stamp put before each line that begins in them. lastShown is the last character
// the area shows (0 when it is empty): a line begins after LF, after a CR not followed by LF,
// and at the start of an empty area. A CR LF pair split between two chunks is one line break.
std::string StampLines(std::string_view bytes, char16_t lastShown, const std::string& stamp);
