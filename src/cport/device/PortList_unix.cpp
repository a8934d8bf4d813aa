// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <vector>

#include "base/GnuGetText.h"
#include "cport/device/ComSettings.h"
#include "cport/device/PortList.h"

namespace fs = std::filesystem;

namespace {

bool HasComponent(const fs::path& path, std::string_view name) {
  for (const auto& part : path) {
    if (part == name) return true;
  }
  return false;
}

bool HasVirtualComponent(const fs::path& path) {
  return HasComponent(path, "virtual");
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

// The first line of a sysfs attribute, empty when there is none.
std::string Attribute(const fs::path& file) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(fopen(file.c_str(), "re"), fclose);
  if (!in) return {};
  char line[256];
  if (!fgets(line, sizeof line, in.get())) return {};
  std::string value(line);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
    value.pop_back();
  return value;
}

// The USB device a port belongs to: the nearest folder above its device holding idVendor.
fs::path UsbDeviceOf(const fs::path& device) {
  fs::path dir = device;
  for (int level = 0; level < 6 && !dir.empty() && dir != dir.root_path(); ++level) {
    std::error_code ec;
    if (fs::exists(dir / "idVendor", ec)) return dir;
    dir = dir.parent_path();
  }
  return {};
}

// The driver behind a built-in UART, past the serial core's own port and controller devices.
std::string DriverOf(const fs::path& device) {
  fs::path dir = device;
  for (int level = 0; level < 4 && !dir.empty() && dir != dir.root_path(); ++level) {
    std::error_code ec;
    const fs::path driver = fs::read_symlink(dir / "driver", ec);
    if (!ec && !HasComponent(driver, "serial-base")) return driver.filename().string();
    dir = dir.parent_path();
  }
  return {};
}

// The name under /dev/serial/by-id that leads to the port, read from the links alone.
std::string ByIdName(const std::string& name, const TPortListSource& source) {
  std::error_code ec;
  for (const auto& link : fs::directory_iterator(fs::path(source.Dev) / "serial/by-id", ec)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(link.path(), linkError);
    if (!linkError && target.filename() == name) return link.path().string();
  }
  return {};
}

bool IsZero(const std::string& number) {
  return number.find_first_not_of("0xX") == std::string::npos;
}

}  // namespace

// Linux's name of the port Windows calls COM1.
const char* const kStartPort = "ttyS0";

std::string PortDescription(const std::string& name, const TPortListSource& source) {
  const fs::path entry = fs::path(source.SysClassTty) / name;
  std::error_code ec;
  const fs::path device = fs::canonical(entry / "device", ec);
  std::vector<std::string> lines;
  auto add = [&](const char* label, const std::string& value) {
    if (!value.empty()) lines.push_back(DGetText("cport", label) + ": " + value);
  };
  if (const fs::path usb = ec ? fs::path() : UsbDeviceOf(device); !usb.empty()) {
    add("Manufacturer", Attribute(usb / "manufacturer"));
    add("Product", Attribute(usb / "product"));
    add("Serial number", Attribute(usb / "serial"));
    const std::string vendor = Attribute(usb / "idVendor");
    const std::string product = Attribute(usb / "idProduct");
    if (!vendor.empty() && !product.empty()) add("USB ID", vendor + ":" + product);
  } else if (!ec) {
    add("Driver", DriverOf(device));
    const std::string port = Attribute(entry / "port");
    const std::string memory = Attribute(entry / "iomem_base");
    if (!port.empty() && !IsZero(port)) {
      add("I/O port", port);
    } else if (!memory.empty() && !IsZero(memory)) {
      add("Memory base", memory);
    }
    const std::string irq = Attribute(entry / "irq");
    if (!irq.empty() && irq != "0") add("IRQ", irq);
  }
  add("Stable name", ByIdName(name, source));
  std::string text;
  for (const std::string& line : lines)
    text += (text.empty() ? "" : "\n") + line;
  return text;
}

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
