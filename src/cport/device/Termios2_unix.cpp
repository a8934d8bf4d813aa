// SPDX-License-Identifier: GPL-3.0-or-later
// Mapping of the port's settings to termios2, and reading and writing it on a device.
#include "cport/device/Termios2_unix.h"

#include <sys/ioctl.h>

#include <cerrno>

#include "cport/device/LineSpeed_unix.h"

namespace {

// Turns the port's settings into a termios2 and moves that structure to and from a device through
// ioctl. TermiosFor asks the small mapping helpers for each group of flags, gives an empty result
// as soon as one group cannot be expressed, and otherwise takes RawLine's copy of the base state
// and replaces the line settings in it. Building a state never touches the device: a caller reads
// the current one, derives the new one from it and writes that back.
std::optional<tcflag_t> CharSize(TDataBits bits) {
  switch (bits) {
    case dbFive:
      return CS5;
    case dbSix:
      return CS6;
    case dbSeven:
      return CS7;
    case dbEight:
      return CS8;
  }
  return std::nullopt;
}

// The stop-bit flag; 1.5 stop bits exist only as CSTOPB with 5 data bits.
std::optional<tcflag_t> StopFlag(TStopBits stop, TDataBits bits) {
  switch (stop) {
    case sbOneStopBit:
      return tcflag_t{0};
    case sbOne5StopBits:
      if (bits == dbFive) return tcflag_t{CSTOPB};
      return std::nullopt;
    case sbTwoStopBits:
      return tcflag_t{CSTOPB};
  }
  return std::nullopt;
}

// With CMSPAR the parity bit is constant and PARODD picks its value: set gives mark, clear gives
// space.
std::optional<tcflag_t> ParityFlags(TParityBits parity) {
  switch (parity) {
    case prNone:
      return tcflag_t{0};
    case prOdd:
      return tcflag_t{PARENB | PARODD};
    case prEven:
      return tcflag_t{PARENB};
    case prMark:
      return tcflag_t{PARENB | CMSPAR | PARODD};
    case prSpace:
      return tcflag_t{PARENB | CMSPAR};
  }
  return std::nullopt;
}

// Fixed DTR and RTS levels pass here but leave no trace in the termios2, since TermiosFor acts
// only on the RTS handshake.
bool FlowSupported(const TComFlowControl& flow) {
  if (flow.OutDSRFlow) return false;
  switch (flow.ControlDTR) {
    case dtrDisable:
    case dtrEnable:
      break;
    default:
      return false;
  }
  switch (flow.ControlRTS) {
    case rtsDisable:
    case rtsEnable:
    case rtsHandshake:
      return true;
    default:
      return false;
  }
}

}  // namespace

termios2 RawLine(const termios2& base) {
  termios2 tio = base;
  // Parity checking (INPCK) and XON/XOFF stay: they belong to the line's settings.
  tio.c_iflag &= ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC |
                           IXANY | IMAXBEL};
  tio.c_oflag &= ~tcflag_t{OPOST};
  tio.c_lflag &= ~tcflag_t{ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE |
                           ISIG | IEXTEN};
  // CLOCAL makes the line ignore the modem's carrier signal, and CREAD turns the receiver on.
  tio.c_cflag |= CLOCAL | CREAD;
  // A read returns at once with what has arrived.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return tio;
}

std::optional<termios2> TermiosFor(const TComSettings& settings, const termios2& base) {
  const int rate = BaudRateValue(settings.BaudRate, settings.CustomBaudRate);
  const auto size = CharSize(settings.DataBits);
  const auto stop = StopFlag(settings.StopBits, settings.DataBits);
  const auto parity = ParityFlags(settings.Parity.Bits);
  if (rate <= 0 || !size || !stop || !parity || !FlowSupported(settings.FlowControl)) {
    return std::nullopt;
  }
  const TComFlowControl& flow = settings.FlowControl;

  termios2 tio = RawLine(base);
  // RawLine kept these three from base, so they are cleared before the settings switch them on
  // again.
  tio.c_iflag &= ~tcflag_t{INPCK | IXON | IXOFF};
  if (settings.Parity.Check) tio.c_iflag |= INPCK;
  if (flow.XonXoffOut) tio.c_iflag |= IXON;
  if (flow.XonXoffIn) tio.c_iflag |= IXOFF;

  // The rate and the size are fields of several bits, so the old value must go first: CS7 ORed
  // onto a base with CS8 would still read as CS8.
  tio.c_cflag &=
      ~tcflag_t{CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS};
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | *size | *stop | *parity;
  // Linux has one switch for both directions of the RTS/CTS handshake.
  if (flow.OutCTSFlow || flow.ControlRTS == rtsHandshake) tio.c_cflag |= CRTSCTS;
  // BOTHER, set above for both directions, makes the kernel take the rates from these two fields.
  tio.c_ispeed = static_cast<speed_t>(rate);
  tio.c_ospeed = static_cast<speed_t>(rate);

  tio.c_cc[VSTART] = static_cast<cc_t>(flow.XonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(flow.XoffChar);
  return tio;
}

int GetTermios2(int fd, termios2& tio) {
  return ioctl(fd, TCGETS2, &tio) == 0 ? 0 : errno;
}

int SetTermios2(int fd, const termios2& tio) {
  return ioctl(fd, TCSETS2, &tio) == 0 ? 0 : errno;
}

std::optional<TLineSpeed> ReadLineSpeed(int fd) {
  termios2 tio{};
  if (GetTermios2(fd, tio) != 0) return std::nullopt;
  return TLineSpeed{tio.c_ispeed, tio.c_ospeed};
}
