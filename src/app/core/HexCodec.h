// SPDX-License-Identifier: GPL-3.0-or-later
// The two hex conversions: received bytes to display text, typed hex text to bytes. Both are
// free functions without state that never fail.
#pragma once

#include <string>
#include <string_view>

// Each byte as a space and two upper-case hex digits, with one more space after the first value:
// 41 42 43 gives " 41  42 43", the single byte 41 gives " 41 ".
std::string BytesToHexText(std::string_view bytes);
// The same into `text`, replacing what it held: a buffer kept across calls is not reallocated.
void BytesToHexText(std::string_view bytes, std::string& text);

// The bytes that the text's hex digits stand for. Digits pair up from the left within each run
// of hex digits; a lone digit is a byte of its own; every other character only separates.
std::string HexTextToBytes(std::string_view text);
