// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports Windows knows: the string data of the values under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM.
#include <windows.h>

#include <memory>
#include <type_traits>

#include "base/GnuGetText.h"
#include "base/WideText_win.h"
#include "cport/device/ComSettings.h"
#include "cport/device/PortList.h"

namespace {

struct TSerialCommValue {
  std::string Device;  // the value's name: the driver's device, such as \Device\Serial0
  std::string Port;    // its string data: the port name
};

// Closes the key however the reading ends.
struct TKeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using TKey = std::unique_ptr<std::remove_pointer_t<HKEY>, TKeyCloser>;

// The REG_SZ values of the key; raises EComPort kRegistryError when it can't be read.
std::vector<TSerialCommValue> ReadSerialComm(const TPortListSource& source) {
  HKEY opened = nullptr;
  LSTATUS status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(source.Key).c_str(), 0, KEY_QUERY_VALUE, &opened);
  if (status != ERROR_SUCCESS) throw EComPort(kRegistryError, static_cast<int>(status));
  const TKey key(opened);
  DWORD count = 0;
  DWORD maxName = 0;
  DWORD maxData = 0;
  status = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                            &maxName, &maxData, nullptr, nullptr);
  if (status != ERROR_SUCCESS) throw EComPort(kRegistryError, static_cast<int>(status));
  std::vector<TSerialCommValue> values;
  std::wstring name(maxName + 1, L'\0');
  std::wstring data(maxData / sizeof(wchar_t) + 1, L'\0');
  for (DWORD i = 0; i < count; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    status = RegEnumValueW(key.get(), i, name.data(), &nameLength, nullptr, &type,
                           reinterpret_cast<BYTE*>(data.data()), &dataSize);
    // A value added meanwhile may not fit; it belongs to the next look at the list.
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) throw EComPort(kRegistryError, static_cast<int>(status));
    if (type != REG_SZ) continue;
    // The data need not end with a zero.
    std::wstring port(data.data(), dataSize / sizeof(wchar_t));
    port.resize(port.find(L'\0') == std::wstring::npos ? port.size() : port.find(L'\0'));
    if (!port.empty()) values.push_back({Narrow(name.substr(0, nameLength)), Narrow(port)});
  }
  return values;
}

}  // namespace

const char* const kStartPort = "COM1";

std::vector<std::string> EnumComPorts(const TPortListSource& source) {
  std::vector<std::string> ports;
  for (const auto& value : ReadSerialComm(source))
    ports.push_back(value.Port);
  // Windows removes the key's last value when the last USB adapter goes: no port, as when the
  // key is missing.
  if (ports.empty()) throw EComPort(kRegistryError, ERROR_FILE_NOT_FOUND);
  return SortedPortNames(std::move(ports));
}

std::string PortDescription(const std::string& name, const TPortListSource& source) {
  try {
    for (const auto& value : ReadSerialComm(source)) {
      if (value.Port == name) return DGetText("cport", "Device") + ": " + value.Device;
    }
  } catch (const EComPort&) {
    // A tooltip tells nothing rather than fail.
  }
  return {};
}
