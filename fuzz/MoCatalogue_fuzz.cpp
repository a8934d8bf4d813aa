// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the catalogue reader against a plain reading of the .mo format written here, on
// raw bytes (first byte even) and on well-formed headers whose tables and strings come from the
// input (first byte odd), in either byte order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/GnuGetText.h"

namespace {

using TEntries = std::map<std::string, std::string>;

std::optional<std::uint32_t> Word(std::string_view b, std::uint64_t at, bool big) {
  if (at + 4 > b.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t byte = static_cast<unsigned char>(b[at + (big ? k : 3 - k)]);
    v = (v << 8) | byte;
  }
  return v;
}

std::string UpToZero(std::string_view s) {
  return std::string(s.substr(0, s.find('\0')));
}

// Each entry copied out on its own, with the rules the reader promises.
std::optional<TEntries> Reference(std::string_view b) {
  bool big = false;
  if (Word(b, 0, false) == 0x950412deu) {
    big = false;
  } else if (Word(b, 0, true) == 0x950412deu) {
    big = true;
  } else {
    return std::nullopt;
  }
  const auto revision = Word(b, 4, big);
  const auto count = Word(b, 8, big);
  const auto originals = Word(b, 12, big);
  const auto translations = Word(b, 16, big);
  if (!revision || !count || !originals || !translations) return std::nullopt;
  if (*revision >= 0x10000) return std::nullopt;
  if (*originals + 8ull * *count > b.size()) return std::nullopt;
  if (*translations + 8ull * *count > b.size()) return std::nullopt;
  TEntries entries;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t oLength = *Word(b, *originals + 8 * i, big);
    const std::uint64_t oOffset = *Word(b, *originals + 8 * i + 4, big);
    const std::uint64_t tLength = *Word(b, *translations + 8 * i, big);
    const std::uint64_t tOffset = *Word(b, *translations + 8 * i + 4, big);
    if (oOffset + oLength > b.size() || tOffset + tLength > b.size()) return std::nullopt;
    total += oLength + tLength;
    if (total > 2 * b.size()) return std::nullopt;
    if (oLength == 0) continue;
    const std::string key = UpToZero(b.substr(oOffset, oLength));
    const std::string value = UpToZero(b.substr(tOffset, tLength));
    if (!value.empty()) entries.emplace(key, value);
  }
  return entries;
}

void PutWord(std::string& out, std::size_t at, std::uint32_t v, bool big) {
  for (int k = 0; k < 4; ++k)
    out[at + k] = static_cast<char>(v >> (big ? 24 - 8 * k : 8 * k));
}

// A catalogue with a sound header: d[0] bit 1 big-endian, bit 2 one table for both, bit 3 a
// later revision; d[1] the count; four bytes per entry place its strings in the text that
// follows, sometimes one byte too long.
std::string WellFormed(const std::uint8_t* d, std::size_t n) {
  if (n < 2) return {};
  const bool big = d[0] & 2;
  const bool shared = d[0] & 4;
  const std::uint32_t revision = (d[0] & 8) ? 0x10000 : 1;
  const std::size_t count = std::min<std::size_t>(d[1] % 64, (n - 2) / 4);
  const std::uint8_t* seeds = d + 2;
  const std::string_view text(reinterpret_cast<const char*>(seeds + 4 * count), n - 2 - 4 * count);
  const std::uint32_t originals = 28;
  const std::uint32_t translations = shared ? originals : originals + 8 * count;
  const std::uint32_t start = translations + 8 * count;
  std::string out(start, '\0');
  out.append(text);
  PutWord(out, 0, 0x950412deu, big);
  PutWord(out, 4, revision, big);
  PutWord(out, 8, static_cast<std::uint32_t>(count), big);
  PutWord(out, 12, originals, big);
  PutWord(out, 16, translations, big);
  const std::size_t room = text.size() + 1;
  auto place = [&](std::uint32_t table, std::size_t i, std::uint8_t at, std::uint8_t length) {
    const std::size_t offset = at % room;
    PutWord(out, table + 8 * i, static_cast<std::uint32_t>(length % (room - offset + 1)), big);
    PutWord(out, table + 8 * i + 4, static_cast<std::uint32_t>(start + offset), big);
  };
  for (std::size_t i = 0; i < count; ++i) {
    place(originals, i, seeds[4 * i], seeds[4 * i + 1]);
    if (!shared) place(translations, i, seeds[4 * i + 2], seeds[4 * i + 3]);
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes = (data[0] & 1)
                                ? WellFormed(data, size)
                                : std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto catalogue = TMoCatalogue::Parse(bytes);
  const auto expected = Reference(bytes);
  if (catalogue.has_value() != expected.has_value()) std::abort();
  if (!catalogue) return 0;
  if (catalogue->Size() != expected->size()) std::abort();
  for (const auto& [key, value] : *expected) {
    const auto found = catalogue->Find(key);
    if (!found || *found != value) std::abort();
    // A text one character longer or shorter is another text.
    if (const auto longer = catalogue->Find(key + '\x01'); longer && !expected->count(key + '\x01'))
      std::abort();
    if (!key.empty()) {
      const std::string shorter = key.substr(0, key.size() - 1);
      if (catalogue->Find(shorter).has_value() != (expected->count(shorter) > 0)) std::abort();
    }
  }
  return 0;
}
