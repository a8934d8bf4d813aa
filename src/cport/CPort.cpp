// TComPort: settings, opening and closing, and the watcher thread that drains the device into a
// receive queue of the port's own and hands port events to the GUI thread.
#include "cport/CPort.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <QCoreApplication>
#include <QEvent>

#include "vcl/Forms.h"

namespace {
const QEvent::Type kPortEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
// The capture file's writer failed; posted from its thread, kept through closing the port.
const QEvent::Type kCaptureEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
// Not a line event: the watcher found the device gone.
constexpr TComEvents kDeviceLost = TComEvents{1} << 31;

class TPortEvent : public QEvent {
 public:
  explicit TPortEvent(unsigned generation) : QEvent(kPortEventType), Generation(generation) {}
  const unsigned Generation;
};

bool DeviceGone(int code) {
  return code == EIO || code == ENXIO || code == ENODEV;
}
}  // namespace

TComPort::TComPort(QObject* owner) : QObject(owner) {}

TComPort::~TComPort() {
  try {
    Close();
  } catch (...) {
  }
}

void TComPort::SetPort(const std::string& port) {
  if (port == port_) return;
  port_ = port;
  if (!Connected()) return;
  // The new device gets the settings at the end of the change, or now when there is none.
  Close();
  Open();
}

void TComPort::SetBaudRate(TBaudRate rate) {
  settings_.BaudRate = rate;
  Changed();
}
void TComPort::SetCustomBaudRate(int rate) {
  settings_.CustomBaudRate = rate;
  Changed();
}
void TComPort::SetDataBits(TDataBits bits) {
  settings_.DataBits = bits;
  Changed();
}
void TComPort::SetStopBits(TStopBits bits) {
  settings_.StopBits = bits;
  Changed();
}
void TComPort::SetParity(const TComParity& parity) {
  settings_.Parity = parity;
  Changed();
}
void TComPort::SetFlowControl(const TComFlowControl& flow) {
  settings_.FlowControl = flow;
  Changed();
}
void TComPort::SetBuffer(const TComBuffer& buffer) {
  settings_.Buffer = buffer;
  Changed();
}
void TComPort::SetTimeouts(const TComTimeouts& timeouts) {
  settings_.Timeouts = timeouts;
  Changed();
}

void TComPort::Changed() {
  if (Connected() && updateCount_ == 0) ApplySettings();
}

void TComPort::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0 && Connected()) ApplySettings();
}

void TComPort::AbortUpdate() {
  if (updateCount_ > 0) --updateCount_;
}

void TComPort::ApplySettings() {
  device_.Apply(settings_);
}

void TComPort::SetConnected(bool connected) {
  if (connected) {
    Open();
  } else {
    Close();
  }
}

void TComPort::Open() {
  if (Connected()) return;
  device_.Open(port_);
  if (updateCount_ == 0) {
    try {
      ApplySettings();
    } catch (...) {
      device_.Close();
      throw;
    }
  }
  if (events_ != 0) StartWatcher();
  SetLinks(&TComLink::OnConn, true);
  if (OnAfterOpen) OnAfterOpen(this);
}

void TComPort::Close() {
  if (!Connected()) return;
  StopWatcher();
  device_.Close();
  SetLinks(&TComLink::OnConn, false);
  if (OnAfterClose) OnAfterClose(this);
}

std::size_t TComPort::WriteStr(std::string_view data) {
  if (data.empty()) return 0;
  if (!Connected()) throw EComPort(kWriteFailed, EBADF);
  const auto& t = settings_.Timeouts;
  const std::int64_t timeout =
      std::int64_t{t.WriteTotalMultiplier} * static_cast<std::int64_t>(data.size()) +
      t.WriteTotalConstant;
  const int timeoutMs =
      static_cast<int>(std::clamp<std::int64_t>(timeout, 0, std::numeric_limits<int>::max()));
  try {
    return device_.Write(data, timeoutMs, [this] {
      {
        std::lock_guard lock(mutex_);
        txPending_ = true;
      }
      device_.Wake();
      SetLinks(&TComLink::OnTx, true);
    });
  } catch (const EComPort& e) {
    // A vanished device: this error is the one report, and the port closes.
    if (DeviceGone(e.Code())) Close();
    throw;
  }
}

std::string TComPort::ReadStr(int count) {
  std::string out;
  bool empty;
  bool wasFull;
  {
    std::lock_guard lock(mutex_);
    const std::size_t size = RxSizeLocked();
    wasFull = size >= kRxQueueCapacity;
    const std::size_t n = std::min(size, static_cast<std::size_t>(std::max(count, 0)));
    out.assign(rxQueue_, rxHead_, n);
    rxHead_ += n;
    if (rxHead_ == rxQueue_.size()) {
      rxQueue_.clear();
      rxHead_ = 0;
    } else if (rxHead_ > rxQueue_.size() / 2) {
      rxQueue_.erase(0, rxHead_);
      rxHead_ = 0;
    }
    empty = RxSizeLocked() == 0;
  }
  if (wasFull) device_.Wake();
  if (empty) SetLinks(&TComLink::OnRx, false);
  return out;
}

int TComPort::InputCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::min<std::size_t>(RxSizeLocked(), std::numeric_limits<int>::max()));
}

void TComPort::RegisterLink(TComLink* link) {
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TComPort::UnRegisterLink(TComLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TComPort::SetLinks(std::function<void(bool)> TComLink::*signal, bool on) {
  const auto links = links_;
  for (TComLink* link : links) {
    if ((link->*signal)) (link->*signal)(on);
  }
}

void TComPort::SetOutQueueProbe(std::function<std::size_t()> probe) {
  outQueueProbe_ = std::move(probe);
}

void TComPort::StartWatcher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    txPending_ = false;
    lostCode_ = 0;
    rxQueue_.clear();
    rxHead_ = 0;
  }
  watcher_ = std::thread([this] { WatchLoop(); });
}

void TComPort::StopWatcher() {
  if (watcher_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    device_.Wake();
    watcher_.join();
  }
  std::lock_guard lock(mutex_);
  rxQueue_.clear();
  rxQueue_.shrink_to_fit();
  rxHead_ = 0;
  txPending_ = false;
  // Events already posted belong to the closed device.
  ++generation_;
  posted_ = 0;
  QCoreApplication::removePostedEvents(this, kPortEventType);
}

void TComPort::WatchLoop() {
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    bool room;
    bool tx;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      room = RxSizeLocked() < kRxQueueCapacity;
      tx = txPending_;
    }
    if (tx) {
      const std::size_t queued = outQueueProbe_ ? outQueueProbe_() : device_.OutQueue();
      if (queued == 0) {
        {
          std::lock_guard lock(mutex_);
          txPending_ = false;
        }
        Post(EventBit(evTxEmpty));
        tx = false;
      }
    }
    // While bytes wait to go out, look at the transmit queue every millisecond.
    const auto waited = device_.Wait(tx ? 1 : -1, room);
    if (waited == TSerialDevice::TWait::Woken || waited == TSerialDevice::TWait::Timeout) continue;
    try {
      std::size_t total = 0;
      for (;;) {
        std::size_t space;
        {
          std::lock_guard lock(mutex_);
          space = kRxQueueCapacity - std::min(kRxQueueCapacity, RxSizeLocked());
        }
        if (space == 0) break;
        const std::size_t n = device_.Read(buffer.data(), std::min(space, buffer.size()));
        if (n == 0) break;
        {
          std::lock_guard lock(mutex_);
          rxQueue_.append(buffer, 0, n);
          if (capture_) capture_->Write(std::string_view(buffer.data(), n));
        }
        total += n;
        if (n < buffer.size()) break;
      }
      if (total > 0) Post(EventBit(evRxChar));
      if (waited == TSerialDevice::TWait::Gone) throw EComPort(kReadFailed, EIO);
    } catch (const EComPort& e) {
      {
        std::lock_guard lock(mutex_);
        lostCode_ = e.Code();
      }
      // The device is gone: report once and stop watching rather than spin on it.
      Post(kDeviceLost);
      return;
    }
  }
}

void TComPort::Post(TComEvents events) {
  // Made before the mask is set, so that the GUI thread's reading of the mask orders it: Qt's
  // event queue hands it over too, but ThreadSanitizer cannot see Qt's locks.
  auto event = std::make_unique<TPortEvent>(generation_.load());
  if (posted_.fetch_or(events, std::memory_order_acq_rel) == 0) {
    QCoreApplication::postEvent(this, event.release());
  }
}

void TComPort::StartCapture(const std::string& path) {
  auto writer = std::make_unique<TFileWriter>(path, TFileWriter::fmAppend);
  writer->OnFailure = [this] { QCoreApplication::postEvent(this, new QEvent(kCaptureEventType)); };
  {
    std::lock_guard lock(mutex_);
    capture_.swap(writer);
  }
  // A capture that was running ends here, its bytes all written.
}

void TComPort::StopCapture() {
  std::unique_ptr<TFileWriter> writer;
  {
    std::lock_guard lock(mutex_);
    writer.swap(capture_);
  }
}

bool TComPort::Capturing() const {
  std::lock_guard lock(mutex_);
  return capture_ != nullptr;
}

std::string TComPort::CapturePath() const {
  std::lock_guard lock(mutex_);
  return capture_ ? capture_->Path() : std::string();
}

void TComPort::HandleCaptureFailed() {
  std::unique_ptr<TFileWriter> failed;
  {
    std::lock_guard lock(mutex_);
    if (capture_ && capture_->ErrorCode() != 0) failed.swap(capture_);
  }
  // Stopped and replaced since, or already reported.
  if (!failed) return;
  const std::string path = failed->Path();
  const int code = failed->ErrorCode();
  // Writes what an overflow had taken before it, then closes.
  failed.reset();
  const EFileError error(SystemErrorText(code), code);
  if (OnCaptureError) OnCaptureError(this, path, error);
}

bool TComPort::event(QEvent* e) {
  if (e->type() == kCaptureEventType) {
    Dispatch([this] { HandleCaptureFailed(); });
    return true;
  }
  // Pairs with Post(): orders the watcher's writes of the event before this thread reads it.
  posted_.load(std::memory_order_acquire);
  if (e->type() != kPortEventType) return QObject::event(e);
  if (static_cast<TPortEvent*>(e)->Generation == generation_.load()) {
    Dispatch([this] { HandlePosted(); });
  }
  return true;
}

void TComPort::HandlePosted() {
  const unsigned generation = generation_.load();
  const TComEvents events = posted_.exchange(0);
  const bool lost = events & kDeviceLost;
  // Received bytes are handled before the transmit queue's empty report. A lost device's last
  // bytes count as received even when their own report did not make it.
  bool bytesLeft = false;
  if ((events & EventBit(evRxChar) || lost) && (events_ & EventBit(evRxChar))) {
    const int count = std::min(InputCount(), kMaxRxCount);
    if (count > 0) {
      SetLinks(&TComLink::OnRx, true);
      try {
        if (OnRxChar) OnRxChar(this, count);
      } catch (...) {
        // The reports of this round that the failed handler kept from running come again.
        const TComEvents rest = (events & (EventBit(evTxEmpty) | kDeviceLost)) |
                                (InputCount() > 0 ? EventBit(evRxChar) : 0);
        if (generation == generation_.load() && rest != 0) Post(rest);
        throw;
      }
    }
    if (generation != generation_.load()) return;
    // Bytes left waiting get an event of their own in the next round; a lost device is
    // reported once they have all been shown.
    bytesLeft = OnRxChar && InputCount() > 0;
    if (bytesLeft) Post(EventBit(evRxChar) | (events & kDeviceLost));
  }
  if (events & EventBit(evTxEmpty)) SetLinks(&TComLink::OnTx, false);
  if (lost && !bytesLeft) {
    int code;
    {
      std::lock_guard lock(mutex_);
      code = lostCode_;
    }
    Close();
    throw EComPort(kReadFailed, code);
  }
}
