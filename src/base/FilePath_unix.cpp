// SPDX-License-Identifier: GPL-3.0-or-later
// A path's bytes are the file's name.
#include "base/FilePath.h"

std::filesystem::path FilePath(const std::string& path) {
  return std::filesystem::path(path);
}
