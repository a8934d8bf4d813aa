// SPDX-License-Identifier: GPL-3.0-or-later
// DTR, RTS and break of the Windows serial device on a COM port whose device is a pty on the
// Linux side; the preloaded ModemLines.so gives Wine's ptys the modem lines they lack. Windows's
// serial driver tells the lines it drives (IOCTL_SERIAL_GET_DTRRTS); Wine does not, so there
// only the calls' acceptance and the data around them are seen.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "PtyHostClient.h"
#include "cport/device/SerialDevice.h"
#include "support/PortError.h"

namespace {

constexpr int kPty = 2;

class WinModemLines : public testing::Test {
 protected:
  void SetUp() override {
    host_.Renew(kPty);
    device_.Open(MappedPort(kPty));
    device_.Apply(TComSettings{});
  }
  void TearDown() override {
    device_.Close();
    host_.Renew(kPty);
  }
  TPtyHostClient host_;
  TSerialDevice device_;
};

TEST_F(WinModemLines, TheStartSettingsLowerBothAndEachLineIsSetAlone) {
  // Read back where the driver tells.
  auto expect = [&](bool dtr, bool rts) {
    const auto lines = device_.ModemLines();
    if (!lines) {
      EXPECT_TRUE(RunningUnderWine()) << "the serial driver should tell its lines";
      return;
    }
    EXPECT_EQ(lines->Dtr, dtr);
    EXPECT_EQ(lines->Rts, rts);
  };
  expect(false, false);
  struct TStep {
    bool Dtr;
    bool On;
    bool DtrAfter;
    bool RtsAfter;
  };
  const TStep steps[] = {{true, true, true, false},
                         {false, true, true, true},
                         {true, false, false, true},
                         {false, false, false, false}};
  for (const TStep& step : steps) {
    step.Dtr ? device_.SetDtr(step.On) : device_.SetRts(step.On);
    expect(step.DtrAfter, step.RtsAfter);
  }
  // The settings' modes set them too.
  TComSettings raised;
  raised.FlowControl.ControlDTR = dtrEnable;
  raised.FlowControl.ControlRTS = rtsEnable;
  device_.Apply(raised);
  expect(true, true);
  // Bytes go both ways after all of it.
  EXPECT_EQ(device_.Write("lines", 1000, nullptr), 5u);
  EXPECT_EQ(host_.Read(kPty, 5), "lines");
}

TEST_F(WinModemLines, ABreakStartsAndEndsAndBytesStillFlowAfterIt) {
  device_.SetBreak(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  device_.SetBreak(false);
  EXPECT_EQ(device_.Write("after", 1000, nullptr), 5u);
  EXPECT_EQ(host_.Read(kPty, 5), "after");
}

TEST(WinModemLinesClosed, AClosedDeviceRefusesWithTheInvalidHandleCode) {
  TSerialDevice device;
  EXPECT_FALSE(device.ModemLines().has_value());
  EXPECT_EQ(CodeOf([&] { device.SetDtr(true); }), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CodeOf([&] { device.SetRts(true); }), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CodeOf([&] { device.SetBreak(true); }), ERROR_INVALID_HANDLE);
}

}  // namespace
