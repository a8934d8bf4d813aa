// The serial ports Windows knows: the string data of the values under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM.
#include <windows.h>

#include "base/WideText_win.h"
#include "cport/device/ComSettings.h"
#include "cport/device/PortList.h"

namespace {

struct TSerialCommValue {
  std::string Device;  // the value's name: the driver's device, such as \Device\Serial0
  std::string Port;    // its string data: the port name
};

// The REG_SZ values of the key; raises EComPort kRegistryError when it can't be read.
std::vector<TSerialCommValue> ReadSerialComm(const TPortListSource& source) {
  HKEY key = nullptr;
  LSTATUS status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(source.Key).c_str(), 0, KEY_QUERY_VALUE, &key);
  if (status != ERROR_SUCCESS) throw EComPort(kRegistryError, static_cast<int>(status));
  DWORD count = 0;
  DWORD maxName = 0;
  DWORD maxData = 0;
  status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                            &maxName, &maxData, nullptr, nullptr);
  if (status != ERROR_SUCCESS) {
    RegCloseKey(key);
    throw EComPort(kRegistryError, static_cast<int>(status));
  }
  std::vector<TSerialCommValue> values;
  std::wstring name(maxName + 1, L'\0');
  std::wstring data(maxData / sizeof(wchar_t) + 1, L'\0');
  for (DWORD i = 0; i < count; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    status = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type,
                           reinterpret_cast<BYTE*>(data.data()), &dataSize);
    // A value added meanwhile may not fit; it belongs to the next look at the list.
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) {
      RegCloseKey(key);
      throw EComPort(kRegistryError, static_cast<int>(status));
    }
    if (type != REG_SZ) continue;
    // The data need not end with a zero.
    std::wstring port(data.data(), dataSize / sizeof(wchar_t));
    port.resize(port.find(L'\0') == std::wstring::npos ? port.size() : port.find(L'\0'));
    if (!port.empty()) values.push_back({Narrow(name.substr(0, nameLength)), Narrow(port)});
  }
  RegCloseKey(key);
  return values;
}

}  // namespace

std::vector<std::string> EnumComPorts(const TPortListSource& source) {
  std::vector<std::string> ports;
  for (const auto& value : ReadSerialComm(source))
    ports.push_back(value.Port);
  return SortedPortNames(std::move(ports));
}

std::string PortDescription(const std::string& name, const TPortListSource& source) {
  try {
    for (const auto& value : ReadSerialComm(source)) {
      if (value.Port == name) return "Device: " + value.Device;
    }
  } catch (const EComPort&) {
    // A tooltip tells nothing rather than fail.
  }
  return {};
}
