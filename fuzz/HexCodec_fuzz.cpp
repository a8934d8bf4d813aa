// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: typed hex text to bytes and back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/core/HexCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string bytes = HexTextToBytes(input);
  if (bytes.size() > input.size() / 2 + 1) std::abort();
  const std::string text = BytesToHexText(input);
  if (text.size() != (input.empty() ? 0 : 3 * input.size() + 1)) std::abort();
  if (HexTextToBytes(text) != input) std::abort();
  // What the receive area shows for one chunk after another reads back as their concatenation.
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  if (HexTextToBytes(BytesToHexText(input.substr(0, cut)) + BytesToHexText(input.substr(cut))) !=
      input) {
    std::abort();
  }
  return 0;
}
