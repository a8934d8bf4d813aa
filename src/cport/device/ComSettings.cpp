// SPDX-License-Identifier: GPL-3.0-or-later
// Rates and the flow-control choices behind the settings of the serial port.
#include "cport/device/ComSettings.h"

int BaudRateValue(TBaudRate rate, int customRate) {
  switch (rate) {
    case brCustom:
      return customRate;
    case br110:
      return 110;
    case br300:
      return 300;
    case br600:
      return 600;
    case br1200:
      return 1200;
    case br2400:
      return 2400;
    case br4800:
      return 4800;
    case br9600:
      return 9600;
    case br14400:
      return 14400;
    case br19200:
      return 19200;
    case br38400:
      return 38400;
    case br56000:
      return 56000;
    case br57600:
      return 57600;
    case br115200:
      return 115200;
    case br128000:
      return 128000;
    case br256000:
      return 256000;
  }
  return 0;
}

TFlowControl FlowControlChoice(const TComFlowControl& flow) {
  const bool xonXoffOff = !flow.XonXoffIn && !flow.XonXoffOut;
  if (flow.ControlRTS == rtsHandshake && flow.OutCTSFlow && xonXoffOff) return fcHardware;
  if (flow.ControlRTS == rtsDisable && !flow.OutCTSFlow && flow.XonXoffIn && flow.XonXoffOut) {
    return fcSoftware;
  }
  if (flow.ControlRTS == rtsDisable && !flow.OutCTSFlow && xonXoffOff) return fcNone;
  return fcCustom;
}

TComFlowControl ApplyFlowControlChoice(const TComFlowControl& flow, TFlowControl choice) {
  TComFlowControl result = flow;
  switch (choice) {
    case fcHardware:
      result.ControlRTS = rtsHandshake;
      result.OutCTSFlow = true;
      result.XonXoffIn = false;
      result.XonXoffOut = false;
      break;
    case fcSoftware:
      result.ControlRTS = rtsDisable;
      result.OutCTSFlow = false;
      result.XonXoffIn = true;
      result.XonXoffOut = true;
      break;
    case fcNone:
      result.ControlRTS = rtsDisable;
      result.OutCTSFlow = false;
      result.XonXoffIn = false;
      result.XonXoffOut = false;
      break;
    case fcCustom:
      break;
  }
  return result;
}
