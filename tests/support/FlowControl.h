// SPDX-License-Identifier: GPL-3.0-or-later
// Flow-control settings in one line.
#pragma once

#include "cport/device/ComSettings.h"

inline TComFlowControl Flow(TRTSFlowControl rts, bool cts, bool xonIn, bool xonOut) {
  TComFlowControl flow;
  flow.ControlRTS = rts;
  flow.OutCTSFlow = cts;
  flow.XonXoffIn = xonIn;
  flow.XonXoffOut = xonOut;
  return flow;
}
