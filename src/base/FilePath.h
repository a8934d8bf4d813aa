// SPDX-License-Identifier: GPL-3.0-or-later
// A file's path for the standard library's file calls, from the program's own text of it, so
// that every name the system allows opens: on Windows through the wide calls, as UTF-8 (the
// code page's calls lose what it can't spell), elsewhere as the bytes they are.
#pragma once

#include <filesystem>
#include <string>

std::filesystem::path FilePath(const std::string& path);
