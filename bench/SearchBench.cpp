// SPDX-License-Identifier: GPL-3.0-or-later
// Figures for find in the receive area: a whole search of 100 M and 1 G characters of logged
// text, with and without regard to case, for a text that is absent (the worst case: every
// character looked at) and for one at the very end; and the longest step of a stepwise search.
// Then the longest step of a search and of a count over 100 M characters of hex text, for
// patterns of 1, 20, 200 and 2,000 characters, with and without regard to case.
// Arguments: the sizes in millions of characters (default 100 1000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <QString>

#include "BenchUtil.h"
#include "text/TextSearch.h"
#include "vcl/memo/CaseFold.h"

namespace {

// 4 KiB of lines as a device logging text sends them.
std::u16string LoggedLines() {
  std::u16string chunk;
  for (long long line = 0; static_cast<long long>(chunk.size()) < 4096; ++line) {
    const std::string text =
        std::to_string(1000000 + line) + " The quick brown fox jumps over the lazy dog 0123\r\n";
    chunk.append(text.begin(), text.end());
  }
  return chunk;
}

void Measure(const TTextModel& model, const char* what, const std::u16string& text, bool cs) {
  const TSearchPattern pattern(text, cs, QtCaseFold);
  const auto start = TClock::now();
  const long long at = pattern.FindForward(model, 0, model.Length());
  const double s = Seconds(start);
  std::printf("  %-34s %-16s %7.3f s  %6.2f G characters/s  (match at %lld)\n", what,
              cs ? "case counts" : "case ignored", s, model.Length() / s / 1e9, at);
}

void StepWise(const TTextModel& model, long long budget) {
  TTextSearch search;
  search.Start(model, TSearchPattern(u"absent text", false, QtCaseFold), 0, true);
  double longest = 0;
  int steps = 0;
  const auto start = TClock::now();
  for (;;) {
    const auto t = TClock::now();
    const TSearchState state = search.Step(budget);
    longest = std::max(longest, Seconds(t));
    ++steps;
    if (state != TSearchState::Running) break;
  }
  std::printf("  stepwise, %lld work a step: %d steps, longest %.1f ms, all %.3f s\n", budget,
              steps, longest * 1e3, Seconds(start));
}

// Hex text as the area shows it: chunks of a few bytes, each with a space of its own in front;
// three bytes in four are zero, as in a memory dump, so a pattern of zeros nearly matches often.
void FillHex(TTextModel& model, long long size) {
  std::mt19937 rng(1);
  static const char kDigits[] = "0123456789ABCDEF";
  std::u16string chunk;
  while (model.Length() < size) {
    chunk.clear();
    for (int n = 1 + static_cast<int>(rng() % 48); n > 0; --n) {
      const unsigned byte = rng() % 4 == 0 ? rng() % 256 : 0;
      chunk += u' ';
      chunk += static_cast<char16_t>(kDigits[byte >> 4]);
      chunk += static_cast<char16_t>(kDigits[byte & 15]);
    }
    model.Append(chunk);
  }
}

// A pattern of n characters that matches the zeros' text up to its last character.
std::u16string NearlyZeros(std::size_t n, bool spaced, bool lower) {
  std::u16string p;
  while (p.size() < n)
    p += spaced ? u"00 " : u"00";
  p.resize(n);
  if (p.back() == u' ') p.back() = u'0';
  p.back() = lower ? u'z' : u'Z';
  return p;
}

// The longest step by the clock and by the processor time it took: on a busy machine the clock
// also counts the time other programs had the processor.
struct TSteps {
  int Count = 0;
  double Longest = 0;
  double LongestCpu = 0;
  double All = 0;
};

template <class F>
TSteps Steps(F step) {
  TSteps s;
  const auto start = TClock::now();
  for (bool more = true; more;) {
    const auto t = TClock::now();
    const std::clock_t cpu = std::clock();
    more = step();
    s.LongestCpu = std::max(s.LongestCpu, static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC);
    s.Longest = std::max(s.Longest, Seconds(t));
    ++s.Count;
  }
  s.All = Seconds(start);
  return s;
}

void WorstSteps(long long size) {
  TTextModel model(TTextModel::kMaxCapacity);
  FillHex(model, size);
  std::printf("%lld M characters of hex text, %lld work a step:\n", model.Length() / 1000000,
              kSearchStepWork);
  std::printf("  %-8s %-13s %-12s %7s %9s %11s %8s\n", "pattern", "case", "spaces", "steps",
              "longest", "(processor)", "all");
  for (const bool spaceRuns : {false, true}) {
    for (const std::size_t n : {1, 20, 200, 2000}) {
      for (const bool cs : {true, false}) {
        const TSearchPattern pattern(NearlyZeros(n, spaceRuns, !cs), cs, QtCaseFold, spaceRuns);
        TTextSearch search;
        search.Start(model, pattern, 0, true);
        const TSteps s =
            Steps([&] { return search.Step(kSearchStepWork) == TSearchState::Running; });
        std::printf("  %-8zu %-13s %-12s %7d %6.2f ms %8.2f ms %6.2f s\n", n,
                    cs ? "counts" : "ignored", spaceRuns ? "runs (hex)" : "as typed", s.Count,
                    s.Longest * 1e3, s.LongestCpu * 1e3, s.All);
      }
    }
  }
  // Counting: every match found costs its own look-up.
  for (const char16_t* text : {u"0", u"00", u"00 00", u"0 0"}) {
    for (const bool spaceRuns : {false, true}) {
      const TSearchPattern pattern(text, false, QtCaseFold, spaceRuns);
      TMatchCounter counter;
      counter.Start(model, pattern, model.Length() / 2);
      const TSteps s = Steps([&] { return !counter.Step(kSearchStepWork); });
      std::printf(
          "  count \"%s\"%s: %lld matches, %d steps, longest %.2f ms (processor %.2f ms), all "
          "%.2f s\n",
          QString::fromStdU16String(text).toUtf8().constData(),
          spaceRuns ? " (spaces as runs)" : "", counter.Count().Total, s.Count, s.Longest * 1e3,
          s.LongestCpu * 1e3, s.All);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long long> sizes;
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::atoll(argv[i]) * 1000000);
  if (sizes.empty()) sizes = {100000000, 1000000000};
  for (const long long size : sizes) {
    TTextModel model(TTextModel::kMaxCapacity);
    const auto start = TClock::now();
    Fill(model, size, LoggedLines());
    model.Append(u"END-OF-LOG");
    std::printf("%lld M characters (filled in %.1f s):\n", model.Length() / 1000000,
                Seconds(start));
    for (bool cs : {true, false}) {
      Measure(model, "absent \"checksum error\"", u"checksum error", cs);
      Measure(model, "at the end \"END-OF-LOG\"", u"END-OF-LOG", cs);
      Measure(model, "absent, frequent first \"fox jumps!\"", u"fox jumps!", cs);
    }
    StepWise(model, kSearchStepWork);
    if (size <= 100000000) {
      const auto t = TClock::now();
      const TMatchCount count = CountMatches(model, TSearchPattern(u"lazy", true, QtCaseFold), 0);
      std::printf("  counting \"lazy\": %lld matches in %.3f s\n", count.Total, Seconds(t));
    }
  }
  WorstSteps(100000000);
}
