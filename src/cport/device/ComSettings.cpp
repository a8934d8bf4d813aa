// SPDX-License-Identifier: GPL-3.0-or-later
// Rates and the flow-control choices behind the settings of the serial port.
#include "cport/device/ComSettings.h"

// Looks up line rates and translates between the separate flow-control fields and one choice.
// FlowControlChoice recognises exactly the patterns that ApplyFlowControlChoice writes, so
// applying a named choice and classifying the result gives that choice back. A rate outside the
// table makes at() throw std::out_of_range.
int BaudRateValue(TBaudRate rate, int customRate) {
  return rate == brCustom ? customRate : kBaudRateValues.at(rate);
}

TFlowControl FlowControlChoice(const TComFlowControl& flow) {
  const bool xonXoffOff = !flow.XonXoffIn && !flow.XonXoffOut;
  if (flow.ControlRTS == rtsHandshake && flow.OutCTSFlow && xonXoffOff) return fcHardware;
  if (flow.ControlRTS == rtsDisable && !flow.OutCTSFlow && flow.XonXoffIn && flow.XonXoffOut) {
    return fcSoftware;
  }
  if (flow.ControlRTS == rtsDisable && !flow.OutCTSFlow && xonXoffOff) return fcNone;
  // Mixed states land here, such as XON/XOFF in one direction only or rtsEnable.
  return fcCustom;
}

TComFlowControl ApplyFlowControlChoice(const TComFlowControl& flow, TFlowControl choice) {
  // Starting from a copy keeps the DTR, DSR and XON/XOFF character fields as they were.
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
