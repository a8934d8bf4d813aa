// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program file lies.
#pragma once

#include <string>

// The folder holding the running program's file, without a trailing separator, as the program
// writes paths (UTF-8 on Windows, the name's bytes elsewhere); empty when the system does not say.
std::string ProgramFolder();
