// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the program's own error codes, shared by both systems.
#include "base/SystemError.h"

bool IsOwnError(int code) {
  return code > kOwnErrorBase && code <= kErrorNothingWritten;
}

std::string OwnErrorText(int code) {
  switch (code) {
    case kErrorDiskBehind:
      return "磁盘写入跟不上接收";
    case kErrorNoFileName:
      return "没有文件名";
    case kErrorNothingWritten:
      return "系统没有写入任何数据";
    default:
      return {};
  }
}
