// SPDX-License-Identifier: GPL-3.0-or-later
// Every rate the settings name, with the rate in its name.
#pragma once

#include <utility>
#include <vector>

#include "cport/device/ComSettings.h"

inline const std::vector<std::pair<TBaudRate, int>> kNamedRates = {
    {br110, 110},     {br300, 300},     {br600, 600},       {br1200, 1200},     {br2400, 2400},
    {br4800, 4800},   {br9600, 9600},   {br14400, 14400},   {br19200, 19200},   {br38400, 38400},
    {br56000, 56000}, {br57600, 57600}, {br115200, 115200}, {br128000, 128000}, {br256000, 256000}};

// The named rates and brCustom with the custom rate a fresh TComSettings holds.
inline std::vector<std::pair<TBaudRate, int>> RatesWithDefaultCustom() {
  auto rates = kNamedRates;
  rates.push_back({brCustom, 9600});
  return rates;
}
