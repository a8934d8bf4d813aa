// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end figures: the real main window reading a pseudo-terminal that a writer fills as fast
// as the window takes it, in text and hex mode, with the GUI thread's event-loop lag, and once
// more in hex mode with a capture to a file running; and the same writer into a plain reading
// thread as the ceiling.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "app/Frmain.h"
#include "support/Bytes.h"
#include "support/Dialogs.h"
#include "support/PtyDevice.h"
#include "support/Wait.h"

namespace {

using TClock = std::chrono::steady_clock;

// When the area said it was full: from then on received text is not taken.
TClock::time_point fullAt;

std::string TextData() {
  std::string data;
  for (long long line = 0; data.size() < (8u << 20); ++line) {
    data += std::to_string(1000000 + line) + " The quick brown fox jumps over the lazy dog\r\n";
  }
  return data;
}

std::string RandomData() {
  return RandomBytes(8u << 20, 5);
}

// Writes the data round and round until stopped; `done` is set once the last piece is out.
std::atomic<long long> sentBytes{0};

std::thread StartWriter(TPtyDevice& pty, const std::string& data, std::atomic<bool>& stop,
                        std::atomic<bool>& done) {
  sentBytes = 0;
  return std::thread([&] {
    std::size_t at = 0;
    const std::size_t piece = 65536;
    while (!stop) {
      pty.Write(std::string_view(data).substr(at, piece));
      sentBytes += static_cast<long long>(piece);
      at = (at + piece) % (data.size() - piece);
    }
    done = true;
  });
}

long long FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

void Window(bool hex, int seconds, const std::string& capture = {}) {
  TPtyDevice pty;
  AnswerNextModal([](QWidget* modal) { modal->close(); });
  auto* form = new TForm1(nullptr);
  form->show();
  form->ComPort->SetPort(pty.Path());
  form->Button_Open->Click();
  form->CheckBox_Hex->SetChecked(hex);
  const std::string data = hex ? RandomData() : TextData();
  if (!capture.empty()) {
    std::remove(capture.c_str());
    form->CaptureRxTo(capture);
  }
  // The receive handler's own cost, to tell it from the rest of the event loop's work.
  std::vector<double> handlerMs;
  const auto handler = form->ComPort->OnRxChar;
  form->ComPort->OnRxChar = [&, handler](TObject* sender, int count) {
    const auto t0 = TClock::now();
    handler(sender, count);
    handlerMs.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
  };

  std::vector<double> lags;
  QElapsedTimer sinceTick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    lags.push_back(std::max(0.0, sinceTick.nsecsElapsed() / 1e6 - 10.0));
    sinceTick.start();
  });
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  fullAt = {};
  const auto start = TClock::now();
  std::thread writer = StartWriter(pty, data, stop, done);
  sinceTick.start();
  probe.start();
  WaitUntil([&] { return TClock::now() - start >= std::chrono::seconds(seconds); },
            seconds * 1000 + 1000);
  const long long shown = form->Memo_Rx->Length();
  const bool filled = fullAt > start;
  const double untilFull = std::chrono::duration<double>(fullAt - start).count();
  const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
  probe.stop();
  stop = true;
  // The window keeps reading until the writer's last piece is out.
  WaitUntil([&] { return done.load(); }, 10000);
  if (!capture.empty()) {
    // Everything sent reaches the file before the port closes (closing discards what waits).
    WaitUntil([&] { return FileSize(capture) == sentBytes.load(); }, 30000);
  }
  form->Button_Open->Click();
  writer.join();
  const double received = hex ? shown / 3.0 : static_cast<double>(shown);
  std::printf(
      "Window, %-4s mode, %d s: %6.1f MB/s received and shown (%.0f MB in the area); "
      "event-loop lag p99 %.1f ms, max %.1f ms (%zu probes)\n",
      hex ? "hex" : "text", seconds, received / elapsed / 1e6, shown / 1e6, Percentile(lags, 0.99),
      Percentile(lags, 1.0), lags.size());
  if (filled) {
    std::printf("  the area was full after %.1f s: %.1f MB/s received and shown until then\n",
                untilFull, (hex ? shown / 3.0 : static_cast<double>(shown)) / untilFull / 1e6);
  }
  std::printf("  receive handler: %zu runs, median %.2f ms, p99 %.2f ms, max %.2f ms\n",
              handlerMs.size(), Percentile(handlerMs, 0.5), Percentile(handlerMs, 0.99),
              Percentile(handlerMs, 1.0));
  if (!capture.empty()) {
    form->ComPort->StopCapture();
    const long long captured = FileSize(capture);
    std::printf("  capture to %s: %.1f MB sent, %.1f MB in the file (%s), %.1f MB/s\n",
                capture.c_str(), sentBytes.load() / 1e6, captured / 1e6,
                captured == sentBytes.load() ? "nothing lost" : "BYTES MISSING",
                captured / elapsed / 1e6);
    std::remove(capture.c_str());
  }
  std::fflush(stdout);
  delete form;
}

void Ceiling(int seconds) {
  TPtyDevice pty;
  const int fd = open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  const std::string data = RandomData();
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  long long got = 0;
  std::thread writer = StartWriter(pty, data, stop, done);
  const auto start = TClock::now();
  std::vector<char> buf(1 << 16);
  while (TClock::now() - start < std::chrono::seconds(seconds)) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n > 0) got += n;
  }
  const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
  stop = true;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  while (!done) {
    if (read(fd, buf.data(), buf.size()) <= 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.join();
  close(fd);
  std::printf("Ceiling: the same writer into a plain reading thread: %.1f MB/s\n",
              got / elapsed / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  Application->Initialize(argc, argv);
  Application->OnErrorBox = [](const std::string& text) {
    if (text.find("full") != std::string::npos && fullAt == TClock::time_point{}) {
      fullAt = TClock::now();
    }
    std::fprintf(stderr, "error box: %s\n", text.c_str());
  };
  int seconds = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atoi(argv[i] + 10);
  }
  Ceiling(seconds);
  Window(false, seconds);
  Window(true, seconds);
  Window(true, seconds,
         (std::filesystem::temp_directory_path() / "tolvani-window-bench-capture.bin").string());
  std::fflush(stdout);
  // The application object is a static; leave without running its destructor late at exit.
  std::_Exit(0);
}
