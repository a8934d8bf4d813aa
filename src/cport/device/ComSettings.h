// SPDX-License-Identifier: GPL-3.0-or-later
// Settings of the serial port and the messages of its errors; free of Qt so the operating-system
// code can use them alone.
#pragma once

#include <cstdint>
#include <string>

#include <array>

#include "base/SysUtils.h"

enum TBaudRate {
  brCustom,
  br110,
  br300,
  br600,
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br56000,
  br57600,
  br115200,
  br128000,
  br256000
};
// The rate of each named entry, indexed by TBaudRate (Custom has none of its own): the one table
// the driver's settings and the setup dialog's list both read.
constexpr std::array<int, 16> kBaudRateValues = {0,     110,    300,    600,   1200,  2400,
                                                 4800,  9600,   14400,  19200, 38400, 56000,
                                                 57600, 115200, 128000, 256000};

enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TFlowControl { fcHardware, fcSoftware, fcNone, fcCustom };
enum TSyncMethod { smThreadSync, smWindowSync, smNone };

enum TComEvent {
  evRxChar,
  evTxEmpty,
  evRxFlag,
  evRing,
  evBreak,
  evCTS,
  evDSR,
  evError,
  evRLSD,
  evRx80Full
};
using TComEvents = std::uint32_t;  // one bit per TComEvent
constexpr TComEvents EventBit(TComEvent e) {
  return TComEvents{1} << e;
}
constexpr TComEvents AllComEvents = (TComEvents{1} << (evRx80Full + 1)) - 1;

struct TComParity {
  TParityBits Bits = prNone;
  bool Check = false;
  bool Replace = false;
  char ReplaceChar = 0;
  bool operator==(const TComParity&) const = default;
};

struct TComFlowControl {
  bool OutCTSFlow = false;
  bool OutDSRFlow = false;
  TDTRFlowControl ControlDTR = dtrDisable;
  TRTSFlowControl ControlRTS = rtsDisable;
  bool XonXoffOut = false;
  bool XonXoffIn = false;
  bool DSRSensitivity = false;
  bool TxContinueOnXoff = false;
  char XonChar = 17;
  char XoffChar = 19;
  bool operator==(const TComFlowControl&) const = default;
};

struct TComBuffer {
  int InputSize = 1024;
  int OutputSize = 1024;
  bool operator==(const TComBuffer&) const = default;
};

struct TComTimeouts {
  std::int32_t ReadInterval = -1;
  std::int32_t ReadTotalMultiplier = 0;
  std::int32_t ReadTotalConstant = 0;
  std::int32_t WriteTotalMultiplier = 100;
  std::int32_t WriteTotalConstant = 1000;
  bool operator==(const TComTimeouts&) const = default;
};

// Everything that is sent to the driver when the port opens or the settings change.
struct TComSettings {
  TBaudRate BaudRate = br9600;
  std::int32_t CustomBaudRate = 9600;
  TDataBits DataBits = dbEight;
  TStopBits StopBits = sbOneStopBit;
  TComParity Parity;
  TComFlowControl FlowControl;
  TComBuffer Buffer;
  TComTimeouts Timeouts;
  bool DiscardNull = false;
  char EventChar = 0;
  bool operator==(const TComSettings&) const = default;
};

// Messages of the serial component's errors (EComPort).
inline constexpr const char* kOpenFailed = "Unable to open com port";
inline constexpr const char* kSetupCommFailed = "SetupComm function failed";
inline constexpr const char* kSetStateFailed = "SetCommState function failed";
inline constexpr const char* kSetTimeoutsFailed = "SetCommTimeouts failed";
inline constexpr const char* kWriteFailed = "WriteFile function failed";
inline constexpr const char* kReadFailed = "ReadFile function failed";
inline constexpr const char* kRegistryError = "Registry error";
inline constexpr const char* kEscapeFailed = "EscapeCommFunction function failed";
inline constexpr const char* kBreakFailed = "SetCommBreak function failed";

// The rate in bit/s that the settings ask for (brCustom gives CustomBaudRate).
int BaudRateValue(TBaudRate rate, int customRate);

// The flow-control choice that the settings amount to, and the settings a choice gives.
TFlowControl FlowControlChoice(const TComFlowControl& flow);
TComFlowControl ApplyFlowControlChoice(const TComFlowControl& flow, TFlowControl choice);
