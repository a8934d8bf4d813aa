// Helpers shared by the tests and the soak program that need no Qt: flow-control settings in one
// line, the process's descriptor and thread counts, and waiting for a condition with a deadline
// while the calling thread stays away from the event loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "cport/device/ComSettings.h"

inline TComFlowControl Flow(TRTSFlowControl rts, bool cts, bool xonIn, bool xonOut) {
  TComFlowControl flow;
  flow.ControlRTS = rts;
  flow.OutCTSFlow = cts;
  flow.XonXoffIn = xonIn;
  flow.XonXoffOut = xonOut;
  return flow;
}

inline long CountEntries(const char* dir) {
  long n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
    ++n;
  return n;
}
inline long OpenDescriptors() {
  return CountEntries("/proc/self/fd");
}
inline long ThreadCount() {
  return CountEntries("/proc/self/task");
}

// Polls cond every millisecond until it holds or timeoutMs passed, without running the event
// loop: the GUI thread stays stalled, as when a test lets the port's thread fill its queue.
// Returns cond's last value.
inline bool WaitStalled(const std::function<bool()>& cond, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
