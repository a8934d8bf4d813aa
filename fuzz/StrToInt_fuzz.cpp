// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the interval field's integer conversion against a reading of its grammar built
// on a regular expression and the C library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "base/SysUtils.h"

namespace {
std::optional<std::int32_t> Reference(const std::string& text) {
  static const std::regex grammar(R"(^ *([+-]?)(?:(\$|0[xX]|[xX])([0-9A-Fa-f]+)|([0-9]+))$)");
  std::smatch m;
  if (!std::regex_match(text, m, grammar)) return std::nullopt;
  const bool negative = m[1] == "-";
  if (m[3].matched) {
    std::string digits = m[3].str();
    // Leading zeros don't count towards the width; for all zeros the string becomes empty, which
    // strtoull reads as 0.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 8) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(std::strtoull(digits.c_str(), nullptr, 16));
    // Hex digits are a 32-bit pattern, negated modulo 2^32: $FFFFFFFF gives -1 and -$FFFFFFFF
    // gives 1.
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  std::string digits = m[4].str();
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  // Ten digits at most keep strtoll far from overflow, so the range test below sees the true
  // value.
  if (digits.size() > 10) return std::nullopt;
  const long long v = std::strtoll(digits.c_str(), nullptr, 10) * (negative ? -1 : 1);
  // Tested with the sign applied, so -2147483648 passes while 2147483648 is refused.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Optionals compare equal when both are empty or both hold the same number, so disagreeing on
  // acceptance also aborts.
  if (TryStrToInt(text) != Reference(text)) std::abort();
  return 0;
}
