// SPDX-License-Identifier: GPL-3.0-or-later
// Ordering of port names and the replaceable source of the port list.
#include "cport/device/PortList.h"

#include <algorithm>
#include <cctype>

std::vector<std::string> SortedPortNames(std::vector<std::string> names) {
  auto lower = [](unsigned char c) { return std::tolower(c); };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const bool less = std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
    const bool greater = std::lexicographical_compare(
        b.begin(), b.end(), a.begin(), a.end(),
        [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
    // Names equal but for case still need a fixed order.
    return less || (!greater && a < b);
  });
  return names;
}

std::function<std::vector<std::string>()>& PortLister() {
  static std::function<std::vector<std::string>()> lister = [] { return EnumComPorts(); };
  return lister;
}

std::function<std::string(const std::string& name)>& PortDescriber() {
  static std::function<std::string(const std::string&)> describer = [](const std::string& name) {
    return PortDescription(name);
  };
  return describer;
}
