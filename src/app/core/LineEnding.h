// SPDX-License-Identifier: GPL-3.0-or-later
// The line end that the send appends while "换行" is ticked, and how the window names it.
#pragma once

#include <string>

enum TLineEnding { leCrLf, leLf, leCr, leNone };

// The bytes appended: 0D 0A, 0A, 0D, or none.
std::string LineEndingBytes(TLineEnding ending);
// The name shown for it: "CR LF", "LF", "CR", "无".
std::string LineEndingName(TLineEnding ending);
