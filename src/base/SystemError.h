// SPDX-License-Identifier: GPL-3.0-or-later
// Error codes and their texts: the system's own codes, and the few conditions of the program's
// own. Those lie in a range no system code uses (the bit Windows keeps for applications' codes,
// far above any errno), so a code is never read in another system's table.
#pragma once

#include <string>

enum : int {
  kOwnErrorBase = 0x20000000,
  // The disk fell too far behind what was handed to the file writer.
  kErrorDiskBehind = kOwnErrorBase + 1,
  // The path ends in a separator: it names no file.
  kErrorNoFileName,
  // The system took no byte of a write and reported no error.
  kErrorNothingWritten,
};

bool IsOwnError(int code);
// The text of one of the program's own codes, or "" for any other code.
std::string OwnErrorText(int code);
// The text for an error code, in UTF-8: the program's own, or the system's without a line end.
std::string SystemErrorText(int code);
