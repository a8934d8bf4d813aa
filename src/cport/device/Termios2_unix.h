// SPDX-License-Identifier: GPL-3.0-or-later
// Line settings as the kernel's termios2, which carries any rate through BOTHER. Uses the
// kernel's own headers, which clash with <termios.h>: include this without it.
#pragma once

#include <asm/termbits.h>

#include <optional>

#include "cport/device/ComSettings.h"

// The line made raw, every byte passing unchanged both ways, with base's rate, character size,
// parity, stop bits and flow control (RTS/CTS, XON/XOFF) kept.
termios2 RawLine(const termios2& base);

// The raw line that the settings ask for, built on base (the device's current state). Empty
// when Linux cannot honour the settings (DTR handshake, RTS toggle, DSR output flow, 1.5 stop
// bits with more than 5 data bits, a rate that is not positive).
std::optional<termios2> TermiosFor(const TComSettings& settings, const termios2& base);

// The device's line state; 0 or the errno of the failing call.
int GetTermios2(int fd, termios2& tio);
int SetTermios2(int fd, const termios2& tio);
