// SPDX-License-Identifier: GPL-3.0-or-later
// Test data: reproducible random bytes and every byte value once. No Qt, no system calls.
#pragma once

#include <cstddef>
#include <random>
#include <string>

inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string data(size, '\0');
  for (auto& b : data)
    b = static_cast<char>(rng());
  return data;
}

// 0 to 255 in order.
inline std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i)
    bytes.push_back(static_cast<char>(i));
  return bytes;
}
