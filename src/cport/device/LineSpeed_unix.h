// SPDX-License-Identifier: GPL-3.0-or-later
// The rates a tty runs at, read through termios2; usable beside <termios.h>, whose speed
// functions cannot show a rate set with BOTHER.
#pragma once

#include <optional>

struct TLineSpeed {
  unsigned Input = 0;
  unsigned Output = 0;
};

// Empty when the descriptor is no tty. On a pty master it gives the slave's rates.
std::optional<TLineSpeed> ReadLineSpeed(int fd);
