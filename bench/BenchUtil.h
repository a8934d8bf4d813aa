// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks share: the clock and its seconds, and a text model filled with a stream of
// logged lines as a device sends them.
#pragma once

#include <algorithm>
#include <chrono>
#include <string_view>

#include "text/TextModel.h"

using TClock = std::chrono::steady_clock;

inline double Seconds(TClock::time_point since) {
  return std::chrono::duration<double>(TClock::now() - since).count();
}

// Appends chunk again and again, the last time only its start, until model holds size characters.
inline void Fill(TTextModel& model, long long size, std::u16string_view chunk) {
  while (model.Length() < size) {
    const auto take =
        std::min<long long>(static_cast<long long>(chunk.size()), size - model.Length());
    model.Append(chunk.substr(0, static_cast<std::size_t>(take)));
  }
}
