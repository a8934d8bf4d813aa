// SPDX-License-Identifier: GPL-3.0-or-later
// Figures for saving the receive area: 100 M and 1 G characters of logged text (with some
// Chinese) written as UTF-8 in the steps the window takes, the longest step, and the time until
// the file is in place. Arguments: the folder to save into (default /tmp), then the sizes in
// millions of characters (default 100 1000).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "text/TextSaver.h"

namespace {

// 4 KiB of logged lines with some Chinese.
std::u16string LoggedLines() {
  std::u16string chunk;
  for (long long line = 0; static_cast<long long>(chunk.size()) < 4096; ++line) {
    const std::string text = std::to_string(1000000 + line) + " temperature 21.5 C ok ";
    chunk.append(text.begin(), text.end());
    chunk += u"\u6E29\u5EA6\u6B63\u5E38\r\n";
  }
  return chunk;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::vector<long long> sizes;
  for (int i = 2; i < argc; ++i)
    sizes.push_back(std::atoll(argv[i]) * 1000000);
  if (sizes.empty()) sizes = {100000000, 1000000000};
  // The window's step: what a few milliseconds convert.
  constexpr long long kStep = 1 << 20;
  for (const long long size : sizes) {
    TTextModel model(TTextModel::kMaxCapacity);
    Fill(model, size, LoggedLines());
    const std::string path = dir + "/tolvani-save-bench.txt";
    const auto start = TClock::now();
    double longest = 0;
    int steps = 0;
    TTextSaver saver(model, path);
    for (;;) {
      const auto t = TClock::now();
      const long long done0 = saver.Done();
      const bool done = saver.Step(kStep);
      longest = std::max(longest, Seconds(t));
      ++steps;
      if (done) break;
      if (saver.Done() == done0) usleep(1000);
    }
    const double s = Seconds(start);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fclose(f);
    std::printf(
        "save %lld M characters: %.2f s in place (synced), %ld MB of UTF-8, %.0f MB/s; %d steps, "
        "longest %.1f ms\n",
        size / 1000000, s, bytes / 1000000, bytes / s / 1e6, steps, longest * 1e3);
    std::remove(path.c_str());
  }
}
