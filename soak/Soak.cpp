// SPDX-License-Identifier: GPL-3.0-or-later
// Long run of the real main window on a pseudo-terminal: a device streaming at 1 MB/s, text and
// hex phases in turn, sending every 10 ms; each phase checked byte for byte, then the port closed
// and reopened and the area cleared as a user would. Prints losses, memory, counts and lag.
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/Frmain.h"
#include "app/core/HexCodec.h"
#include "support/Dialogs.h"
#include "support/ProcessCounts.h"
#include "support/PtyDevice.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBytesPerSecond = 1000 * 1000;
constexpr auto kWriteStep = 10ms;

// What a descriptor or a thread is, for telling which ones were left behind.
std::multiset<std::string> Describe(const char* dir, bool threads) {
  std::multiset<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::error_code error;
    if (threads) {
      std::FILE* f = std::fopen((entry.path() / "comm").c_str(), "r");
      char name[64] = "?";
      if (f) {
        if (!std::fgets(name, sizeof name, f)) name[0] = 0;
        std::fclose(f);
      }
      std::string n(name);
      if (!n.empty() && n.back() == '\n') n.pop_back();
      names.insert(n);
    } else {
      names.insert(std::filesystem::read_symlink(entry.path(), error).string());
    }
  }
  return names;
}

void PrintChange(const char* what, const std::multiset<std::string>& before,
                 const std::multiset<std::string>& after) {
  std::vector<std::string> added;
  std::vector<std::string> gone;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(gone));
  for (const auto& a : added)
    std::printf("  %s new at the end: %s\n", what, a.c_str());
  for (const auto& g : gone)
    std::printf("  %s gone at the end: %s\n", what, g.c_str());
}

double ResidentMb() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Text of valid UTF-8 without zero bytes, in CRLF lines: ASCII mostly, and two-, three- and
// four-byte characters. Counts the UTF-16 units the text takes.
class TTextSource {
 public:
  explicit TTextSource(unsigned seed) : rng_(seed) {}
  void Append(std::string& out, std::size_t bytes, long long& units) {
    const std::size_t end = out.size() + bytes;
    static const char* const kWide[] = {"é", "ß", "Ж", "中", "文", "€", "😀", "𝄞"};
    while (out.size() < end) {
      const unsigned r = rng_() % 100;
      if (column_ > 20 && r < 3) {
        out += "\r\n";
        units += 2;
        column_ = 0;
      } else if (r < 12) {
        const char* wide = kWide[rng_() % std::size(kWide)];
        out += wide;
        units += std::char_traits<char>::length(wide) == 4 ? 2 : 1;
        ++column_;
      } else {
        out += static_cast<char>(' ' + rng_() % 95);
        ++units;
        ++column_;
      }
    }
  }

 private:
  std::mt19937 rng_;
  int column_ = 0;
};

// The device: writes the phase's data at 1 MB/s and reads what the window sends.
class TDevice {
 public:
  explicit TDevice(TPtyDevice& pty) : pty_(pty), thread_([this] { Run(); }) {}
  ~TDevice() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    thread_.join();
  }
  // expectedBytes: room to keep the phase's data without moving it while it grows.
  void StartPhase(bool hex, std::size_t expectedBytes) {
    std::lock_guard lock(mutex_);
    hex_ = hex;
    // A fresh buffer: its pages become resident only as the phase fills them.
    std::string().swap(sent_);
    sent_.reserve(expectedBytes);
    units_ = 0;
    writing_ = true;
  }
  // Stops writing after the piece under way; then the phase's data may be read.
  void Pause() {
    std::unique_lock lock(mutex_);
    writing_ = false;
    paused_.wait(lock, [this] { return !inWrite_; });
  }
  const std::string& Sent() const { return sent_; }
  // Drops the phase's data once it has been checked.
  void ForgetSent() {
    std::lock_guard lock(mutex_);
    std::string().swap(sent_);
  }
  long long Units() const { return units_; }
  std::size_t Received() const { return received_; }

 private:
  void Run() {
    TTextSource text(11);
    std::mt19937 rng(12);
    std::string piece;
    char buffer[65536];
    Clock::time_point next;
    bool scheduled = false;  // whether `next` belongs to the phase under way
    for (;;) {
      bool hex;
      {
        std::lock_guard lock(mutex_);
        if (quit_) return;
        inWrite_ = writing_;
        hex = hex_;
      }
      const int fd = pty_.Master();
      while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        received_ += static_cast<std::size_t>(n);
      }
      if (!inWrite_) {
        scheduled = false;
        std::this_thread::sleep_for(2ms);
        continue;
      }
      if (!scheduled) {
        next = Clock::now();
        scheduled = true;
      }
      piece.clear();
      const std::size_t size = kBytesPerSecond * kWriteStep.count() / 1000;
      if (hex) {
        piece.resize(size);
        for (char& c : piece)
          c = static_cast<char>(rng());
      } else {
        long long units = 0;
        text.Append(piece, size, units);
        units_ += units;
      }
      std::string_view left = piece;
      while (!left.empty()) {
        const ssize_t n = write(fd, left.data(), left.size());
        if (n > 0) {
          left.remove_prefix(static_cast<std::size_t>(n));
          continue;
        }
        pollfd p{fd, POLLOUT | POLLIN, 0};
        poll(&p, 1, 5);
        while (true) {
          const ssize_t r = read(fd, buffer, sizeof buffer);
          if (r <= 0) break;
          received_ += static_cast<std::size_t>(r);
        }
      }
      {
        std::lock_guard lock(mutex_);
        sent_ += piece;
        inWrite_ = false;
      }
      paused_.notify_all();
      next += kWriteStep;
      std::this_thread::sleep_until(next);
    }
  }

  TPtyDevice& pty_;
  std::mutex mutex_;
  std::condition_variable paused_;
  bool quit_ = false;
  bool writing_ = false;
  bool inWrite_ = false;
  bool hex_ = false;
  std::string sent_;
  long long units_ = 0;
  std::atomic<std::size_t> received_{0};
  std::thread thread_;
};

// Runs the GUI thread's event loop for ms, as the program's own loop would run.
void RunLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Qt's thread pools (the setup dialog's icons, the raster engine's painting) start threads of
// their own, each with a wake-up descriptor, and end them after 30 s idle. The counts are taken
// once they have gone.
void WaitForQtPoolThreads() {
  QThreadPool::globalInstance()->waitForDone();
  const auto start = Clock::now();
  while (Clock::now() - start < 60s && Describe("/proc/self/task", true).count("Thread (pooled)"))
    RunLoopFor(500);
}

struct TLag {
  std::vector<double> samples;  // milliseconds late
  void Add(double ms) { samples.push_back(ms); }
  double At(double q) const {
    if (samples.empty()) return 0;
    std::vector<double> s = samples;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(s.size() - 1));
    std::nth_element(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(k), s.end());
    return s[k];
  }
  double Max() const {
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
  }
};

struct TCompare {
  long long lost = 0;
  long long changed = 0;
};

TCompare Compare(const std::string& sent, const std::string& got) {
  TCompare c;
  const std::size_t common = std::min(sent.size(), got.size());
  for (std::size_t i = 0; i < common; ++i)
    c.changed += sent[i] != got[i];
  c.lost = static_cast<long long>(sent.size()) - static_cast<long long>(got.size());
  if (c.lost < 0) {
    // Bytes that were never sent count as changed.
    c.changed -= c.lost;
    c.lost = 0;
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int totalSeconds = argc > 1 ? std::atoi(argv[1]) : 30 * 60;
  const int phaseSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const int phases = std::max(1, totalSeconds / std::max(1, phaseSeconds));
  // Qt ends with main, before the static objects (the application object among them) go.
  QApplication app(argc, argv);
  Application->Initialize(argc, argv);
  std::map<std::string, int> errors;
  Application->OnErrorBox = [&](const std::string& text) { ++errors[text]; };

  auto* form = new TForm1(nullptr);
  AnswerNextModal([](QWidget* modal) { modal->close(); });  // the setup dialog at start
  form->show();
  TPtyDevice pty;
  form->ComPort->SetPort(pty.Path());
  WaitForQtPoolThreads();
  const long fdsStart = OpenDescriptors();
  const long threadsStart = ThreadCount();
  const auto fdNamesStart = Describe("/proc/self/fd", false);
  const auto threadNamesStart = Describe("/proc/self/task", true);
  const double rssStart = ResidentMb();
  form->Button_Open->QPushButton::click();
  form->Edit_Tx->SetText("AT+SOAK");
  form->CheckBox_SendEnter->SetChecked(true);
  form->Edit1->SetText("10");
  form->CheckBox_SendAuto->click();

  TLag lag;
  TLag phaseLag;
  QElapsedTimer probeClock;
  probeClock.start();
  qint64 lastProbe = 0;  // 0: the next tick starts a new measurement
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = probeClock.nsecsElapsed();
    if (lastProbe != 0) {
      const double late = std::max(0.0, static_cast<double>(now - lastProbe) / 1e6 - 10.0);
      lag.Add(late);
      phaseLag.Add(late);
    }
    lastProbe = now;
  });
  probe.start();

  long long totalLost = 0;
  long long totalChanged = 0;
  double worstPerChar = 0;
  double worstUserMs = 0;
  std::printf("soak: %d phases of %d s, device at %zu B/s, sending every 10 ms\n", phases,
              phaseSeconds, kBytesPerSecond);
  std::printf(
      "rss MB: resident at the check; B/char: its growth over the phase per character held, less\n"
      "the soak's own copy of the data; clear ms: close, reopen, Select All, Delete; rss clr:\n"
      "resident after that; lag: lateness of a 10 ms timer in ms while streaming\n");
  std::printf("%5s %4s %10s %6s %7s %8s %11s %8s %7s %8s %8s %7s %7s %7s\n", "phase", "mode",
              "bytes", "lost", "changed", "catchup", "chars", "rss MB", "B/char", "clear ms",
              "rss clr", "lag50", "lag99", "lagmax");
  {
    TDevice device(pty);
    for (int phase = 0; phase < phases; ++phase) {
      const bool hex = phase % 2 == 1;
      form->CheckBox_Hex->SetChecked(hex);
      phaseLag.samples.clear();
      // Memory freed by the previous phase goes back to the system, so growth is what is held.
      malloc_trim(0);
      const double rssEmpty = ResidentMb();
      lastProbe = 0;
      probe.start();
      device.StartPhase(hex, kBytesPerSecond * static_cast<std::size_t>(phaseSeconds + 2));
      RunLoopFor(phaseSeconds * 1000);
      device.Pause();
      const std::string& sent = device.Sent();
      // Caught up: everything sent is in the area and nothing waits.
      const auto pauseAt = Clock::now();
      long long lastLength = -1;
      auto stableSince = Clock::now();
      const long long wanted = hex ? 3 * static_cast<long long>(sent.size()) : device.Units();
      while (Clock::now() - pauseAt < 120s) {
        const long long length = form->Memo_Rx->Length();
        if (length != lastLength) {
          lastLength = length;
          stableSince = Clock::now();
        }
        const bool complete = hex ? length >= wanted : length == wanted;
        if (complete && form->ComPort->InputCount() == 0 && Clock::now() - stableSince > 200ms)
          break;
        RunLoopFor(20);
      }
      const double catchUp = std::chrono::duration<double>(Clock::now() - pauseAt).count();
      // The check below is the soak's own work on the GUI thread: it is not the window's lag.
      probe.stop();
      const long long chars = form->Memo_Rx->Length();
      malloc_trim(0);
      const double rssFull = ResidentMb();
      const TCompare c = [&] {
        const std::string shown = form->Memo_Rx->Text();
        return Compare(sent, hex ? HexTextToBytes(shown) : shown);
      }();
      totalLost += c.lost;
      totalChanged += c.changed;
      // The soak's own copy of what was sent is not the window's memory.
      const double held = (rssFull - rssEmpty) * 1e6 - static_cast<double>(sent.size());
      const double perChar = chars > 0 ? held / static_cast<double>(chars) : 0;
      worstPerChar = std::max(worstPerChar, perChar);

      // The user closes and reopens the port, then clears the area: Select All, Delete.
      const auto userStart = Clock::now();
      form->Button_Open->QPushButton::click();
      form->Button_Open->QPushButton::click();
      form->Memo_Rx->setFocus();
      QTest::keyClick(form->Memo_Rx, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(form->Memo_Rx, Qt::Key_Delete);
      QCoreApplication::processEvents();
      const double userMs =
          std::chrono::duration<double, std::milli>(Clock::now() - userStart).count();
      worstUserMs = std::max(worstUserMs, userMs);
      if (form->Memo_Rx->Length() != 0) {
        std::printf("phase %d: the area still holds %lld characters after Select All, Delete\n",
                    phase, form->Memo_Rx->Length());
        ++totalChanged;
      }
      const std::size_t sentBytes = sent.size();
      device.ForgetSent();
      malloc_trim(0);
      std::printf(
          "%5d %4s %10zu %6lld %7lld %7.2fs %11lld %8.1f %7.2f %8.1f %8.1f %7.2f %7.2f %7.2f\n",
          phase, hex ? "hex" : "text", sentBytes, c.lost, c.changed, catchUp, chars, rssFull,
          perChar, userMs, ResidentMb(), phaseLag.At(0.5), phaseLag.At(0.99), phaseLag.Max());
      std::fflush(stdout);
    }
    std::printf("the device received %zu bytes of automatic sends\n", device.Received());
    form->CheckBox_SendAuto->click();
    form->Button_Open->QPushButton::click();
  }
  probe.stop();
  WaitForQtPoolThreads();
  const long fdsEnd = OpenDescriptors();
  const long threadsEnd = ThreadCount();
  std::printf("bytes lost %lld, changed %lld\n", totalLost, totalChanged);
  std::printf(
      "resident memory: %.1f MB at start, %.1f MB at the end; at most %.2f bytes per "
      "character held\n",
      rssStart, ResidentMb(), worstPerChar);
  std::printf("descriptors %ld at start, %ld at the end; threads %ld at start, %ld at the end\n",
              fdsStart, fdsEnd, threadsStart, threadsEnd);
  PrintChange("descriptor", fdNamesStart, Describe("/proc/self/fd", false));
  PrintChange("thread", threadNamesStart, Describe("/proc/self/task", true));
  std::printf(
      "event-loop lag while streaming (10 ms probe, %zu samples): p50 %.2f ms, p99 %.2f "
      "ms, max %.2f ms\n",
      lag.samples.size(), lag.At(0.5), lag.At(0.99), lag.Max());
  std::printf("closing, reopening and clearing the area took at most %.1f ms\n", worstUserMs);
  for (const auto& [text, count] : errors)
    std::printf("error box %dx: %s\n", count, text.c_str());
  delete form;
  const bool ok = totalLost == 0 && totalChanged == 0 && fdsStart == fdsEnd &&
                  threadsStart == threadsEnd && errors.empty();
  std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
  std::fflush(stdout);
  return ok ? 0 : 1;
}
