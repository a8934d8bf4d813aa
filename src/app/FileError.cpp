// SPDX-License-Identifier: GPL-3.0-or-later
// FileErrorMessage: the box's text, the code left out for the program's own conditions.
#include "app/FileError.h"

std::string FileErrorMessage(const std::string& what, const std::string& path,
                             const EFileError& error) {
  std::string text = what + " \"" + path + "\": " + error.Message();
  if (!IsOwnError(error.Code())) text += " (错误代码: " + std::to_string(error.Code()) + ")";
  return text;
}
