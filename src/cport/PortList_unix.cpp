// The serial ports that sysfs lists, without virtual ttys and the 8250 driver's placeholders.
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "cport/ComSettings.h"
#include "cport/PortList.h"

namespace fs = std::filesystem;

namespace {

bool HasVirtualComponent(const fs::path& path) {
  for (const auto& part : path) {
    if (part == "virtual") return true;
  }
  return false;
}

// Backed by a real device: a `device` link that leads outside the virtual devices.
bool HasRealDevice(const fs::path& entry) {
  std::error_code ec;
  const fs::path link = entry / "device";
  if (!fs::is_symlink(fs::symlink_status(link, ec))) return false;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec || HasVirtualComponent(target)) return false;
  const fs::path resolved = fs::weakly_canonical(link, ec);
  return ec || !HasVirtualComponent(resolved);
}

bool IsStandardSerialName(std::string_view name) {
  if (!name.starts_with("ttyS") || name.size() == 4) return false;
  for (char c : name.substr(4)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The 8250 driver registers ports with no UART behind them; those report PORT_UNKNOWN.
bool DriverHasUart(const std::string& devNode) {
  int fd = open(devNode.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT && errno != ENXIO && errno != ENODEV;
  serial_struct info{};
  const bool known = ioctl(fd, TIOCGSERIAL, &info) != 0 || info.type != PORT_UNKNOWN;
  close(fd);
  return known;
}

// The UART type that sysfs reports for a serial-core port (0 for none), read without opening the
// device, which would raise DTR and RTS for a moment; -1 when sysfs does not tell.
int SysfsUartType(const fs::path& entry) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen((entry / "type").c_str(), "re"), fclose);
  int type = -1;
  if (!file || fscanf(file.get(), "%d", &type) != 1) return -1;
  return type;
}

}  // namespace

std::vector<std::string> EnumComPorts(const TPortListSource& source) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(source.SysClassTty.c_str()), closedir);
  if (!dir) throw EComPort(kRegistryError, errno);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* item = readdir(dir.get());
    if (!item) {
      if (errno != 0) throw EComPort(kRegistryError, errno);
      break;
    }
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const bool bluetooth = name.starts_with("rfcomm");
    if (!bluetooth && !HasRealDevice(fs::path(source.SysClassTty) / name)) continue;
    if (IsStandardSerialName(name)) {
      const std::string node = source.Dev + "/" + name;
      bool uart;
      if (source.HasUart) {
        uart = source.HasUart(node);
      } else {
        const int type = SysfsUartType(fs::path(source.SysClassTty) / name);
        uart = type < 0 ? DriverHasUart(node) : type != PORT_UNKNOWN;
      }
      if (!uart) continue;
    }
    names.push_back(name);
  }
  if (names.empty()) throw EComPort(kRegistryError, ENOENT);
  return SortedPortNames(std::move(names));
}
