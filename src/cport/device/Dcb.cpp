// SPDX-License-Identifier: GPL-3.0-or-later
// From the port's settings to the Windows driver's line settings.
#include "cport/device/Dcb.h"

#include <algorithm>

namespace {

std::uint8_t DtrControl(TDTRFlowControl dtr) {
  switch (dtr) {
    case dtrDisable:
      return kDtrControlDisable;
    case dtrEnable:
      return kDtrControlEnable;
    case dtrHandshake:
      return kDtrControlHandshake;
  }
  return kDtrControlDisable;
}

std::uint8_t RtsControl(TRTSFlowControl rts) {
  switch (rts) {
    case rtsDisable:
      return kRtsControlDisable;
    case rtsEnable:
      return kRtsControlEnable;
    case rtsHandshake:
      return kRtsControlHandshake;
    case rtsToggle:
      return kRtsControlToggle;
  }
  return kRtsControlDisable;
}

std::uint8_t ParityCode(TParityBits parity) {
  switch (parity) {
    case prNone:
      return kNoParity;
    case prOdd:
      return kOddParity;
    case prEven:
      return kEvenParity;
    case prMark:
      return kMarkParity;
    case prSpace:
      return kSpaceParity;
  }
  return kNoParity;
}

std::uint8_t StopBitsCode(TStopBits stop) {
  switch (stop) {
    case sbOneStopBit:
      return kOneStopBit;
    case sbOne5StopBits:
      return kOne5StopBits;
    case sbTwoStopBits:
      return kTwoStopBits;
  }
  return kOneStopBit;
}

}  // namespace

TDcb DcbFor(const TComSettings& settings) {
  const TComFlowControl& flow = settings.FlowControl;
  TDcb dcb;
  // A negative custom rate reaches the driver as the same bits, and the driver refuses it.
  dcb.BaudRate =
      static_cast<std::uint32_t>(BaudRateValue(settings.BaudRate, settings.CustomBaudRate));
  dcb.fBinary = true;  // Windows supports binary mode only
  dcb.fParity = settings.Parity.Check;
  dcb.fErrorChar = settings.Parity.Replace;
  dcb.ErrorChar = settings.Parity.ReplaceChar;
  dcb.fOutxCtsFlow = flow.OutCTSFlow;
  dcb.fOutxDsrFlow = flow.OutDSRFlow;
  dcb.fDtrControl = DtrControl(flow.ControlDTR);
  dcb.fRtsControl = RtsControl(flow.ControlRTS);
  dcb.fDsrSensitivity = flow.DSRSensitivity;
  dcb.fTXContinueOnXoff = flow.TxContinueOnXoff;
  dcb.fOutX = flow.XonXoffOut;
  dcb.fInX = flow.XonXoffIn;
  dcb.XonChar = flow.XonChar;
  dcb.XoffChar = flow.XoffChar;
  // XOFF goes out when the receive queue is three quarters full, XON once it is down to a
  // quarter; the limits are 16-bit counts.
  const int quarter = std::clamp(settings.Buffer.InputSize / 4, 0, 0xFFFF);
  dcb.XonLim = static_cast<std::uint16_t>(quarter);
  dcb.XoffLim = static_cast<std::uint16_t>(quarter);
  dcb.fNull = settings.DiscardNull;
  dcb.fAbortOnError = false;  // errors are read with ClearCommError, never halt transfers
  dcb.ByteSize = static_cast<std::uint8_t>(5 + settings.DataBits);
  dcb.Parity = ParityCode(settings.Parity.Bits);
  dcb.StopBits = StopBitsCode(settings.StopBits);
  dcb.EvtChar = settings.EventChar;
  dcb.EofChar = 0;
  return dcb;
}
