// End-to-end figures: the real window on a pseudo-terminal, a writer pushing as fast as the
// window takes it, in text and in hex mode; the event loop's lag meanwhile; and the same writer
// into a plain reader as the ceiling.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "../tests/PtyDevice.h"
#include "app/Frmain.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lines of 20 to 119 characters from '!' to '~', each ended by CR LF, until the block holds at
// least 1 MiB. The fixed seed gives every run the same bytes.
std::string TextBlock() {
  std::string block;
  std::mt19937 rng(1);
  while (block.size() < (1u << 20)) {
    std::string line(20 + rng() % 100, ' ');
    for (char& c : line)
      c = static_cast<char>('!' + rng() % 94);
    block += line + "\r\n";
  }
  return block;
}

std::string BinaryBlock() {
  std::string block(1u << 20, '\0');
  std::mt19937 rng(2);
  for (char& c : block)
    c = static_cast<char>(rng());
  return block;
}

// Writes block after block to the master side until stop; returns the bytes written.
void Writer(int master, const std::string& block, std::atomic<bool>& stop,
            std::atomic<long long>& written) {
  std::size_t pos = 0;
  while (!stop) {
    const ssize_t n =
        write(master, block.data() + pos, std::min<std::size_t>(block.size() - pos, 65536));
    // A failed write waits up to 10 ms for room and goes round again, so that stop is still
    // noticed while nobody reads the other end.
    if (n < 0) {
      pollfd p{master, POLLOUT, 0};
      poll(&p, 1, 10);
      continue;
    }
    written += n;
    // The write is clipped to the block's end, so pos lands exactly on block.size() and wraps to
    // 0; the stream repeats the block without a gap.
    pos = (pos + static_cast<std::size_t>(n)) % block.size();
  }
}

struct TLag {
  std::vector<double> samples;
  // Sorts the samples in place and picks by rank. With 200 samples p = 0.99 takes index 198, while
  // p = 1.0 gives 200, which the clamp turns into 199, the largest.
  double Percentile(double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * samples.size()))];
  }
};

void RunWindow(bool hex, int seconds) {
  TPtyDevice pty;
  TForm1 form(nullptr);
  form.OnShow = nullptr;
  form.show();
  form.ComPort->SetPort(pty.Path());
  form.ComPort->Open();
  form.CheckBox_Hex->SetChecked(hex);
  const std::string block = hex ? BinaryBlock() : TextBlock();
  std::atomic<bool> stop{false};
  std::atomic<long long> written{0};

  TLag lag;
  QTimer probe;
  QElapsedTimer since;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // The lag is what the gap between two ticks has beyond the 10 ms interval: a gap of 13.5 ms
    // counts as 3.5. A tick that comes early counts as 0.
    lag.samples.push_back(std::max<double>(0, since.nsecsElapsed() / 1e6 - 10));
    since.restart();
  });
  since.start();
  probe.start(10);
  // std::thread copies its arguments, and an atomic cannot be copied, so the shared values go in
  // by reference. They are locals here, hence the join before returning.
  std::thread writer(Writer, pty.Master(), std::cref(block), std::ref(stop), std::ref(written));
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (Clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // Read before the writer is stopped, so only what the area holds at the deadline counts. In hex
  // mode a byte takes three characters: 300 characters are 100 bytes.
  const long long shown = form.Memo_Rx->Length();
  const long long bytes = hex ? shown / 3 : shown;
  stop = true;
  writer.join();
  probe.stop();
  std::printf(
      "window, %s mode: %.1f MB/s received and shown (%.0f MB in %.1f s); "
      "event-loop lag p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
      hex ? "hex" : "text", bytes / elapsed / 1e6, bytes / 1e6, elapsed, lag.Percentile(0.5),
      lag.Percentile(0.99), lag.Percentile(1.0));
  form.ComPort->Close();
}

void RunPlainReader(int seconds) {
  TPtyDevice pty;
  const int slave = open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
  const std::string block = BinaryBlock();
  std::atomic<bool> stop{false};
  std::atomic<long long> written{0};
  std::thread writer(Writer, pty.Master(), std::cref(block), std::ref(stop), std::ref(written));
  std::vector<char> buf(1 << 16);
  long long got = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    pollfd p{slave, POLLIN, 0};
    // The timeout brings the loop back to the deadline check even when no data arrives.
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(slave, buf.data(), buf.size());
      if (n > 0) got += n;
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  writer.join();
  close(slave);
  std::printf("plain reader (ceiling): %.1f MB/s\n", got / elapsed / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  RunPlainReader(seconds);
  RunWindow(false, seconds);
  RunWindow(true, seconds);
  return 0;
}
