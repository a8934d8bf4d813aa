// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows driver's line settings (the fields of its DCB) that the port's settings amount to.
// A plain mirror of the structure, free of windows.h, so the mapping is checked on every system.
#pragma once

#include <cstdint>

#include "cport/device/ComSettings.h"

// The values of the DCB's enumerated fields, as windows.h defines them.
enum : std::uint8_t { kDtrControlDisable, kDtrControlEnable, kDtrControlHandshake };
enum : std::uint8_t {
  kRtsControlDisable,
  kRtsControlEnable,
  kRtsControlHandshake,
  kRtsControlToggle
};
enum : std::uint8_t { kNoParity, kOddParity, kEvenParity, kMarkParity, kSpaceParity };
enum : std::uint8_t { kOneStopBit, kOne5StopBits, kTwoStopBits };

struct TDcb {
  std::uint32_t BaudRate = 0;
  bool fBinary = true;
  bool fParity = false;
  bool fOutxCtsFlow = false;
  bool fOutxDsrFlow = false;
  std::uint8_t fDtrControl = kDtrControlDisable;
  bool fDsrSensitivity = false;
  bool fTXContinueOnXoff = false;
  bool fOutX = false;
  bool fInX = false;
  bool fErrorChar = false;
  bool fNull = false;
  std::uint8_t fRtsControl = kRtsControlDisable;
  bool fAbortOnError = false;
  std::uint16_t XonLim = 0;
  std::uint16_t XoffLim = 0;
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = kNoParity;
  std::uint8_t StopBits = kOneStopBit;
  char XonChar = 17;
  char XoffChar = 19;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
  bool operator==(const TDcb&) const = default;
};

// Every setting goes in as it is; the driver judges what it can do.
TDcb DcbFor(const TComSettings& settings);
