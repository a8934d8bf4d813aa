// Figures for find in the receive area: a whole search of 100 M and 1 G characters of logged
// text, with and without regard to case, for a text that is absent (the worst case: every
// character looked at) and for one at the very end; and the longest step of a stepwise search.
// Arguments: the sizes in millions of characters (default 100 1000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
  std::printf("  stepwise, %lld M characters a step: %d steps, longest %.1f ms, all %.3f s\n",
              budget >> 20, steps, longest * 1e3, Seconds(start));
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
    StepWise(model, 32LL << 20);
    if (size <= 100000000) {
      const auto t = TClock::now();
      const TMatchCount count = CountMatches(model, TSearchPattern(u"lazy", true, QtCaseFold), 0);
      std::printf("  counting \"lazy\": %lld matches in %.3f s\n", count.Total, Seconds(t));
    }
  }
}
