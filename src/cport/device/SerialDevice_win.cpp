// The serial device on Windows: an overlapped handle of the comm driver. The watcher waits on
// one WaitCommEvent and a wake event; reads take what the driver's queue holds; a write waits
// for the driver, whose write time-out ends it.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>

#include "base/WideText_win.h"
#include "cport/device/Dcb.h"
#include "cport/device/SerialDevice.h"

static_assert(kDtrControlHandshake == DTR_CONTROL_HANDSHAKE);
static_assert(kRtsControlHandshake == RTS_CONTROL_HANDSHAKE);
static_assert(kRtsControlToggle == RTS_CONTROL_TOGGLE);
static_assert(kSpaceParity == SPACEPARITY && kMarkParity == MARKPARITY);
static_assert(kTwoStopBits == TWOSTOPBITS && kOne5StopBits == ONE5STOPBITS);

namespace {

constexpr DWORD kWatchedEvents = EV_RXCHAR | EV_TXEMPTY | EV_RXFLAG | EV_RING | EV_BREAK | EV_CTS |
                                 EV_DSR | EV_ERR | EV_RLSD | EV_RX80FULL;
constexpr DWORD kReceiveEvents = EV_RXCHAR | EV_RXFLAG | EV_RX80FULL;
// How long past the driver's own write time-out a write may take before it is cancelled.
constexpr DWORD kWriteGraceMs = 2000;

// Codes of transfers on a device that went away (a USB adapter unplugged, say).
bool GoneCode(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_BAD_COMMAND || error == ERROR_NOT_READY ||
         error == ERROR_GEN_FAILURE || error == ERROR_OPERATION_ABORTED ||
         error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_DEVICE_REMOVED ||
         error == ERROR_INVALID_HANDLE;
}

// Ports without modem lines (virtual ones) refuse the line functions with these codes.
bool NoModemLines(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_PARAMETER;
}

struct TOverlapped {
  OVERLAPPED ov{};
  TOverlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~TOverlapped() {
    if (ov.hEvent) CloseHandle(ov.hEvent);
  }
  TOverlapped(const TOverlapped&) = delete;
  TOverlapped& operator=(const TOverlapped&) = delete;
  OVERLAPPED* Fresh() {
    HANDLE event = ov.hEvent;
    ov = OVERLAPPED{};
    ov.hEvent = event;
    ResetEvent(event);
    return &ov;
  }
};

}  // namespace

struct TSerialDevice::TWin {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);   // auto-reset
  HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual: holds until reset
  std::atomic<DWORD> lostCode{0};
  // Each transfer has its own OVERLAPPED: the watcher waits and reads while the GUI thread
  // writes. The driver writes into them until the transfer ends, so they live with the object.
  TOverlapped waitIo;
  TOverlapped readIo;
  TOverlapped writeIo;
  DWORD eventMask = 0;
  bool waitPending = false;
  ~TWin() {
    if (wake) CloseHandle(wake);
    if (cancel) CloseHandle(cancel);
  }
};

std::string DevicePath(const std::string& port) {
  return "\\\\.\\" + port;
}

TSerialDevice::TSerialDevice() : win_(std::make_unique<TWin>()) {}

TSerialDevice::~TSerialDevice() {
  Close();
}

bool TSerialDevice::IsOpen() const {
  return win_->handle != INVALID_HANDLE_VALUE;
}

void TSerialDevice::Open(const std::string& port) {
  if (IsOpen()) return;
  if (!win_->wake) throw EComPort(kOpenFailed, static_cast<int>(GetLastError()));
  ResetEvent(win_->wake);
  // No sharing: Windows itself refuses a second opener with 5.
  HANDLE h = CreateFileW(Widen(DevicePath(port)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw EComPort(kOpenFailed, static_cast<int>(GetLastError()));
  if (!SetCommMask(h, kWatchedEvents)) {
    const DWORD error = GetLastError();
    CloseHandle(h);
    throw EComPort(kOpenFailed, static_cast<int>(error));
  }
  win_->handle = h;
  win_->waitPending = false;
  win_->lostCode = 0;
  lost_ = false;
}

void TSerialDevice::Close() noexcept {
  if (!IsOpen()) return;
  HANDLE h = win_->handle;
  // An empty mask ends a pending WaitCommEvent; the purge aborts reads and writes in flight.
  SetCommMask(h, 0);
  PurgeComm(h, PURGE_RXABORT | PURGE_TXABORT | PURGE_RXCLEAR | PURGE_TXCLEAR);
  if (win_->waitPending) {
    DWORD n = 0;
    if (WaitForSingleObject(win_->waitIo.ov.hEvent, 1000) != WAIT_OBJECT_0) {
      CancelIoEx(h, &win_->waitIo.ov);
    }
    GetOverlappedResult(h, &win_->waitIo.ov, &n, TRUE);
    win_->waitPending = false;
  }
  CloseHandle(h);
  win_->handle = INVALID_HANDLE_VALUE;
}

void TSerialDevice::Apply(const TComSettings& settings) {
  if (!IsOpen()) throw EComPort(kSetupCommFailed, ERROR_INVALID_HANDLE);
  HANDLE h = win_->handle;
  if (settings.Buffer.InputSize < 0 || settings.Buffer.OutputSize < 0 ||
      !SetupComm(h, static_cast<DWORD>(settings.Buffer.InputSize),
                 static_cast<DWORD>(settings.Buffer.OutputSize))) {
    throw EComPort(kSetupCommFailed, static_cast<int>(GetLastError()));
  }

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) throw EComPort(kSetStateFailed, static_cast<int>(GetLastError()));
  const TDcb wanted = DcbFor(settings);
  dcb.BaudRate = wanted.BaudRate;
  dcb.fBinary = wanted.fBinary;
  dcb.fParity = wanted.fParity;
  dcb.fOutxCtsFlow = wanted.fOutxCtsFlow;
  dcb.fOutxDsrFlow = wanted.fOutxDsrFlow;
  dcb.fDtrControl = wanted.fDtrControl;
  dcb.fDsrSensitivity = wanted.fDsrSensitivity;
  dcb.fTXContinueOnXoff = wanted.fTXContinueOnXoff;
  dcb.fOutX = wanted.fOutX;
  dcb.fInX = wanted.fInX;
  dcb.fErrorChar = wanted.fErrorChar;
  dcb.fNull = wanted.fNull;
  dcb.fRtsControl = wanted.fRtsControl;
  dcb.fAbortOnError = wanted.fAbortOnError;
  dcb.XonLim = wanted.XonLim;
  dcb.XoffLim = wanted.XoffLim;
  dcb.ByteSize = wanted.ByteSize;
  dcb.Parity = wanted.Parity;
  dcb.StopBits = wanted.StopBits;
  dcb.XonChar = wanted.XonChar;
  dcb.XoffChar = wanted.XoffChar;
  dcb.ErrorChar = wanted.ErrorChar;
  dcb.EofChar = wanted.EofChar;
  dcb.EvtChar = wanted.EvtChar;
  if (!SetCommState(h, &dcb)) throw EComPort(kSetStateFailed, static_cast<int>(GetLastError()));

  const TComTimeouts& t = settings.Timeouts;
  COMMTIMEOUTS timeouts{
      static_cast<DWORD>(t.ReadInterval), static_cast<DWORD>(t.ReadTotalMultiplier),
      static_cast<DWORD>(t.ReadTotalConstant), static_cast<DWORD>(t.WriteTotalMultiplier),
      static_cast<DWORD>(t.WriteTotalConstant)};
  if (!SetCommTimeouts(h, &timeouts)) {
    throw EComPort(kSetTimeoutsFailed, static_cast<int>(GetLastError()));
  }

  // The lines the driver does not drive itself; a port without modem lines is no error.
  auto escape = [h](DWORD function) {
    if (!EscapeCommFunction(h, function) && !NoModemLines(GetLastError())) {
      throw EComPort(kSetStateFailed, static_cast<int>(GetLastError()));
    }
  };
  const TComFlowControl& flow = settings.FlowControl;
  if (flow.ControlDTR == dtrEnable) escape(SETDTR);
  if (flow.ControlDTR == dtrDisable) escape(CLRDTR);
  if (flow.ControlRTS == rtsEnable) escape(SETRTS);
  if (flow.ControlRTS == rtsDisable) escape(CLRRTS);
}

bool TSerialDevice::NoteLost(int error) noexcept {
  const bool gone = GoneCode(static_cast<DWORD>(error));
  if (gone) {
    DWORD none = 0;
    win_->lostCode.compare_exchange_strong(none, static_cast<DWORD>(error));
    lost_ = true;
  }
  return gone;
}

EComPort TSerialDevice::LostError() const {
  const DWORD code = win_->lostCode.load();
  return EComPort(kReadFailed, static_cast<int>(code != 0 ? code : ERROR_DEVICE_NOT_CONNECTED));
}

std::size_t TSerialDevice::Write(std::string_view data, int timeoutMs,
                                 const std::function<void()>& onHandedOver) {
  if (data.empty()) return 0;
  if (!IsOpen()) throw EComPort(kWriteFailed, ERROR_INVALID_HANDLE);
  if (cancelled_.load()) return 0;
  HANDLE h = win_->handle;
  OVERLAPPED* ov = win_->writeIo.Fresh();
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), MAXDWORD));
  if (!WriteFile(h, data.data(), size, nullptr, ov) && GetLastError() != ERROR_IO_PENDING) {
    const DWORD error = GetLastError();
    NoteLost(static_cast<int>(error));
    throw EComPort(kWriteFailed, static_cast<int>(error));
  }
  if (onHandedOver) onHandedOver();
  // The driver's write time-out ends the transfer; the grace period only guards against a
  // driver that never does.
  const DWORD limit = static_cast<DWORD>(std::max(timeoutMs, 0)) + kWriteGraceMs;
  HANDLE handles[2] = {ov->hEvent, win_->cancel};
  bool timedOut = false;
  switch (WaitForMultipleObjects(2, handles, FALSE, limit)) {
    case WAIT_OBJECT_0:
      break;
    case WAIT_OBJECT_0 + 1:
      CancelIoEx(h, ov);
      break;
    default:
      timedOut = true;
      CancelIoEx(h, ov);
      break;
  }
  DWORD written = 0;
  if (!GetOverlappedResult(h, ov, &written, TRUE)) {
    const DWORD error = GetLastError();
    if (error == ERROR_OPERATION_ABORTED && cancelled_.load()) return written;
    if (error == ERROR_OPERATION_ABORTED && timedOut) throw EComPort(kWriteFailed, ERROR_TIMEOUT);
    if (error != ERROR_TIMEOUT && error != WAIT_TIMEOUT) NoteLost(static_cast<int>(error));
    throw EComPort(kWriteFailed, static_cast<int>(error == WAIT_TIMEOUT ? ERROR_TIMEOUT : error));
  }
  // The driver's write time-out ends a write with the bytes that went out.
  if (written < size && !cancelled_.load()) throw EComPort(kWriteFailed, ERROR_TIMEOUT);
  return written;
}

void TSerialDevice::CancelWrite() noexcept {
  cancelled_ = true;
  if (win_->cancel) SetEvent(win_->cancel);
}

void TSerialDevice::ResetWriteCancel() noexcept {
  cancelled_ = false;
  if (win_->cancel) ResetEvent(win_->cancel);
}

TSerialDevice::TWait TSerialDevice::Wait(int timeoutMs, bool wantRead) {
  if (!IsOpen()) return TWait::Gone;
  // The wait failed: the device went away (any code counts, so the watcher never spins).
  auto Gone = [this](DWORD error) {
    if (!NoteLost(static_cast<int>(error))) {
      DWORD none = 0;
      win_->lostCode.compare_exchange_strong(none, error);
      lost_ = true;
    }
    return TWait::Gone;
  };
  const DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  if (!wantRead) {
    // The receive queue of the port is full: only a wake (a read made room) or the time
    // counts; the comm wait, if pending, stays pending until reading resumes.
    return WaitForSingleObject(win_->wake, timeout) == WAIT_OBJECT_0 ? TWait::Woken
                                                                     : TWait::Timeout;
  }
  HANDLE h = win_->handle;
  if (!win_->waitPending) {
    COMSTAT stat{};
    DWORD errors = 0;
    if (!ClearCommError(h, &errors, &stat)) return Gone(GetLastError());
    if (stat.cbInQue > 0) return TWait::Readable;
    win_->eventMask = 0;
    if (WaitCommEvent(h, &win_->eventMask, win_->waitIo.Fresh())) {
      return win_->eventMask & kReceiveEvents ? TWait::Readable : TWait::Timeout;
    }
    if (GetLastError() != ERROR_IO_PENDING) return Gone(GetLastError());
    win_->waitPending = true;
  }
  HANDLE handles[2] = {win_->waitIo.ov.hEvent, win_->wake};
  switch (WaitForMultipleObjects(2, handles, FALSE, timeout)) {
    case WAIT_OBJECT_0: {
      win_->waitPending = false;
      DWORD n = 0;
      if (!GetOverlappedResult(h, &win_->waitIo.ov, &n, FALSE)) return Gone(GetLastError());
      // Modem-line and transmit-empty events make the caller look again at what it watches.
      return win_->eventMask & kReceiveEvents ? TWait::Readable : TWait::Timeout;
    }
    case WAIT_OBJECT_0 + 1:
      return TWait::Woken;
    case WAIT_TIMEOUT:
      return TWait::Timeout;
    default:
      return Gone(GetLastError());
  }
}

void TSerialDevice::Wake() noexcept {
  if (win_ && win_->wake) SetEvent(win_->wake);
}

std::size_t TSerialDevice::Read(char* buffer, std::size_t size) {
  if (!IsOpen()) throw EComPort(kReadFailed, ERROR_INVALID_HANDLE);
  if (size == 0) return 0;
  HANDLE h = win_->handle;
  COMSTAT stat{};
  DWORD errors = 0;
  if (!ClearCommError(h, &errors, &stat)) {
    const DWORD error = GetLastError();
    NoteLost(static_cast<int>(error));
    throw EComPort(kReadFailed, static_cast<int>(error));
  }
  // Asking for no more than the queue holds makes the read end at once under any time-outs.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, stat.cbInQue));
  if (wanted == 0) return 0;
  OVERLAPPED* ov = win_->readIo.Fresh();
  if (!ReadFile(h, buffer, wanted, nullptr, ov) && GetLastError() != ERROR_IO_PENDING) {
    const DWORD error = GetLastError();
    NoteLost(static_cast<int>(error));
    throw EComPort(kReadFailed, static_cast<int>(error));
  }
  if (WaitForSingleObject(ov->hEvent, 1000) != WAIT_OBJECT_0) CancelIoEx(h, ov);
  DWORD got = 0;
  if (!GetOverlappedResult(h, ov, &got, TRUE) && GetLastError() != ERROR_OPERATION_ABORTED) {
    const DWORD error = GetLastError();
    NoteLost(static_cast<int>(error));
    throw EComPort(kReadFailed, static_cast<int>(error));
  }
  return got;
}

std::size_t TSerialDevice::OutQueue() const {
  if (!IsOpen()) return 0;
  COMSTAT stat{};
  DWORD errors = 0;
  if (!ClearCommError(win_->handle, &errors, &stat)) return 0;
  return stat.cbOutQue;
}

namespace {
void Escape(HANDLE h, DWORD function) {
  if (!EscapeCommFunction(h, function) && !NoModemLines(GetLastError())) {
    throw EComPort(kEscapeFailed, static_cast<int>(GetLastError()));
  }
}
}  // namespace

void TSerialDevice::SetDtr(bool on) {
  if (!IsOpen()) throw EComPort(kEscapeFailed, ERROR_INVALID_HANDLE);
  Escape(win_->handle, on ? SETDTR : CLRDTR);
}

void TSerialDevice::SetRts(bool on) {
  if (!IsOpen()) throw EComPort(kEscapeFailed, ERROR_INVALID_HANDLE);
  Escape(win_->handle, on ? SETRTS : CLRRTS);
}

void TSerialDevice::SetBreak(bool on) {
  if (!IsOpen()) throw EComPort(kBreakFailed, ERROR_INVALID_HANDLE);
  if (!(on ? SetCommBreak(win_->handle) : ClearCommBreak(win_->handle))) {
    throw EComPort(kBreakFailed, static_cast<int>(GetLastError()));
  }
}

namespace {
// The serial driver's own query of the lines it drives (ntddser.h, which needs the driver kit).
constexpr DWORD kGetDtrRts =
    CTL_CODE(FILE_DEVICE_SERIAL_PORT, 30, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kDtrState = 0x1;
constexpr ULONG kRtsState = 0x2;
}  // namespace

std::optional<TSerialDevice::TModemLines> TSerialDevice::ModemLines() const {
  if (!IsOpen()) return std::nullopt;
  // The handle is overlapped, so the query is too. Wine has no such query (87).
  TOverlapped io;
  ULONG bits = 0;
  DWORD got = 0;
  BOOL done =
      DeviceIoControl(win_->handle, kGetDtrRts, nullptr, 0, &bits, sizeof bits, &got, &io.ov);
  if (!done && GetLastError() == ERROR_IO_PENDING) {
    done = GetOverlappedResult(win_->handle, &io.ov, &got, TRUE);
  }
  if (!done) return std::nullopt;
  return TModemLines{(bits & kDtrState) != 0, (bits & kRtsState) != 0};
}
