// SPDX-License-Identifier: GPL-3.0-or-later
// The error box's text for a failed file operation, shared by saving and capturing.
#pragma once

#include <string>

#include "base/FileWriter.h"

// What failed, the file, and the error's text; a system's code follows in parentheses (the
// program's own conditions have no code worth looking up).
std::string FileErrorMessage(const std::string& what, const std::string& path,
                             const EFileError& error);
