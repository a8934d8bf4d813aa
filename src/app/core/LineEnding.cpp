// SPDX-License-Identifier: GPL-3.0-or-later
// The line ends the send can append.
#include "app/core/LineEnding.h"

std::string LineEndingBytes(TLineEnding ending) {
  switch (ending) {
    case leCrLf:
      return "\r\n";
    case leLf:
      return "\n";
    case leCr:
      return "\r";
    case leNone:
      break;
  }
  // Reached for leNone: an empty string, so appending the result adds nothing.
  return {};
}

// The line end menu uses these names as captions and object names, so they must stay distinct.
std::string LineEndingName(TLineEnding ending) {
  switch (ending) {
    case leCrLf:
      return "CR LF";
    case leLf:
      return "LF";
    case leCr:
      return "CR";
    case leNone:
      break;
  }
  return "无";
}
