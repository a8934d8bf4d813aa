// The main window against a pseudo-terminal: layout, opening and closing, sending, receiving.
#include "app/Frmain.h"
#include "app/core/HexCodec.h"

#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "PtyDevice.h"
#include "TestHelpers.h"
#include "TestUtil.h"
#include "cport/device/PortList.h"

namespace {

// Runs the real main window, TForm1, on a pseudo-terminal. Tests either put bytes in with
// pty.Write and look for them in Memo_Rx, or work the window's fields and buttons and look at what
// pty.Read returns. Received text gets to the memo through the event loop, so it is awaited with
// WaitUntil or MemoIs instead of being compared at once. The recorder in errors collects the texts
// of the error boxes, and an empty list is how a test shows that nothing was reported. TearDown
// deletes the window before the members go, so the form and its port end while pty and errors
// still exist.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { form = new TForm1(nullptr); }
  void TearDown() override { delete form; }

  // A failed ASSERT leaves only this helper. The test that called it runs on with the failure
  // recorded and the port closed.
  void Open() {
    form->ComPort->SetPort(pty.Path());
    form->Button_Open->Click();
    ASSERT_TRUE(form->ComPort->Connected());
  }
  std::string MemoText() const { return form->Memo_Rx->Text(); }
  // Returns at the first moment the whole text matches. Surplus text that arrives later is noticed
  // only by the next check.
  bool MemoIs(const std::string& text) {
    return WaitUntil([&] { return MemoText() == text; });
  }

  TPtyDevice pty;
  TErrorRecorder errors;
  TForm1* form = nullptr;
};

TEST_F(FormTest, ControlsStandWhereTheLayoutPutsThem) {
  // geometry holds the expected place, but caption holds what the control shows now; its expected
  // value is in captions below.
  struct Place {
    QWidget* widget;
    QWidget* parent;
    QRect geometry;
    std::string caption;
  };
  TForm1& f = *form;
  auto cap = [](auto* w) { return w->Caption(); };
  const Place places[] = {
      {f.Button_Open, &f, {360, 40, 75, 25}, cap(f.Button_Open)},
      {f.Button_Set, &f, {440, 40, 35, 25}, cap(f.Button_Set)},
      {f.Panel1, &f, {360, 8, 113, 25}, ""},
      {f.ComLed1, f.Panel1, {0, 0, 25, 25}, ""},
      {f.ComLedRx, f.Panel1, {24, 0, 25, 25}, ""},
      {f.Label1, f.Panel1, {48, 8, 13, 13}, cap(f.Label1)},
      {f.ComLedTx, f.Panel1, {64, 0, 25, 25}, ""},
      {f.Label2, f.Panel1, {88, 8, 12, 13}, cap(f.Label2)},
      {f.GroupBox2, &f, {8, 0, 345, 73}, cap(f.GroupBox2)},
      {f.Edit_Tx, f.GroupBox2, {8, 16, 281, 25}, f.Edit_Tx->Text()},
      {f.Button_Send, f.GroupBox2, {296, 16, 41, 25}, cap(f.Button_Send)},
      {f.Label3, f.GroupBox2, {8, 48, 36, 13}, cap(f.Label3)},
      {f.CheckBox_SendEnter, f.GroupBox2, {48, 48, 49, 17}, cap(f.CheckBox_SendEnter)},
      {f.CheckBox_SendHex, f.GroupBox2, {112, 48, 73, 17}, cap(f.CheckBox_SendHex)},
      {f.CheckBox_SendAuto, f.GroupBox2, {200, 48, 81, 17}, cap(f.CheckBox_SendAuto)},
      {f.Edit1, f.GroupBox2, {272, 48, 41, 21}, f.Edit1->Text()},
      {f.Label4, f.GroupBox2, {320, 48, 13, 13}, cap(f.Label4)},
      {f.GroupBox1, &f, {8, 80, 465, 225}, cap(f.GroupBox1)},
      {f.CheckBox_Hex, f.GroupBox1, {392, 8, 65, 17}, cap(f.CheckBox_Hex)},
      {f.Memo_Rx, f.GroupBox1, {8, 24, 449, 193}, f.Memo_Rx->Text()},
  };
  // Runs parallel to places: entry i belongs to control i, so a control added to one table needs
  // an entry at the same position in the other. For the edit fields and the memo it is the text,
  // such as the 1000 that Edit1 starts with.
  const char* captions[] = {"打开串口", "设置",      "",         "",     "",     "Rx",
                            "",         "Tx",        "发送：",   "",     "发送", "选项：",
                            "换行",     "以HEX发送", "自动发送", "1000", "ms",   "接收到的信息：",
                            "Hex模式",  ""};
  for (std::size_t i = 0; i < std::size(places); ++i) {
    SCOPED_TRACE(captions[i]);
    EXPECT_EQ(places[i].widget->parentWidget(), places[i].parent);
    const QRect g = places[i].widget->geometry();
    EXPECT_EQ(g.topLeft(), places[i].geometry.topLeft());
    EXPECT_EQ(g.height(), places[i].geometry.height());
    // A caption's width depends on the font in use, so labels and check boxes may be wider than
    // the layout says. Label1 is laid out 13 wide: a size hint of 16 makes 16 the expected width,
    // a hint of 10 leaves it at 13.
    if (qobject_cast<QLabel*>(places[i].widget) || qobject_cast<QCheckBox*>(places[i].widget)) {
      // Grown only as far as the caption needs.
      EXPECT_EQ(g.width(),
                std::max(places[i].geometry.width(), places[i].widget->sizeHint().width()));
    } else {
      EXPECT_EQ(g.width(), places[i].geometry.width());
    }
    EXPECT_EQ(places[i].caption, captions[i]);
  }
  EXPECT_EQ(f.Caption(), "Tolvani V0.01");
  EXPECT_EQ(f.size(), QSize(478, 319));
  EXPECT_EQ(f.font().pixelSize(), 11);
  EXPECT_FALSE(f.windowIcon().isNull());
}

TEST_F(FormTest, EveryControlOfAGroupSitsInsideItsFrame) {
  for (TGroupBox* box : {form->GroupBox1, form->GroupBox2}) {
    SCOPED_TRACE(box->Caption());
    // Inside the etched frame's two lines on every side.
    const QRect inside = box->FrameRect().adjusted(2, 2, -2, -2);
    // Only direct children, because geometry() is relative to a widget's own parent and a deeper
    // one could not be compared with this box's frame.
    const auto children = box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(children.isEmpty());
    for (const QWidget* child : children) {
      SCOPED_TRACE(child->metaObject()->className());
      EXPECT_TRUE(inside.contains(child->geometry())) << child->x() << "," << child->y();
      EXPECT_FALSE(child->geometry().intersects(box->CaptionRect()));
    }
  }
}

TEST_F(FormTest, TabOrderRunsThroughTheFocusableControls) {
  const QWidget* expected[] = {
      form->Button_Open,  form->Button_Set,         form->Memo_Rx,
      form->CheckBox_Hex, form->CheckBox_SendHex,   form->CheckBox_SendAuto,
      form->Button_Send,  form->CheckBox_SendEnter, form->Edit1,
      form->Edit_Tx};
  QWidget* w = form->Button_Open;
  for (const QWidget* want : expected) {
    EXPECT_EQ(w, want);
    // The focus chain also holds widgets that Tab passes over, so these are skipped. The chain is
    // a ring: after the tenth control the walk must be back at Button_Open, which proves that
    // there is no further tab stop.
    do {
      w = w->nextInFocusChain();
    } while (!(w->focusPolicy() & Qt::TabFocus));
  }
  EXPECT_EQ(w, form->Button_Open);
  for (QWidget* none : std::initializer_list<QWidget*>{form->ComLed1, form->ComLedRx, form->Label1,
                                                       form->Label3, form->Panel1}) {
    EXPECT_EQ(none->focusPolicy(), Qt::NoFocus);
  }
}

TEST_F(FormTest, StartsClosedWithTheStartSettings) {
  // The form is built but not shown, so the setup dialog, which runs on show, has not changed any
  // of these values.
  const TComPort& p = *form->ComPort;
  EXPECT_FALSE(p.Connected());
  EXPECT_EQ(p.Port(), "ttyS0");
  EXPECT_EQ(p.BaudRate(), br9600);
  EXPECT_EQ(p.CustomBaudRate(), 9600);
  EXPECT_EQ(p.DataBits(), dbEight);
  EXPECT_EQ(p.StopBits(), sbOneStopBit);
  EXPECT_EQ(p.Parity(), TComParity{});
  EXPECT_EQ(p.FlowControl(), TComFlowControl{});
  EXPECT_EQ(FlowControlChoice(p.FlowControl()), fcNone);
  EXPECT_EQ(p.Buffer(), (TComBuffer{1024, 1024}));
  EXPECT_EQ(p.Timeouts(), (TComTimeouts{-1, 0, 0, 100, 1000}));
  EXPECT_EQ(p.Events(), AllComEvents);
  EXPECT_EQ(p.SyncMethod(), smThreadSync);
  for (TComLed* led : {form->ComLed1, form->ComLedRx, form->ComLedTx}) {
    EXPECT_EQ(led->State(), lsOff);
    EXPECT_EQ(led->ComPort(), form->ComPort);
  }
  EXPECT_EQ(form->ComLed1->LedSignal(), lsConn);
  EXPECT_EQ(form->ComLedRx->Kind(), lkGreenLight);
  EXPECT_EQ(form->ComLedTx->LedSignal(), lsTx);
  EXPECT_FALSE(form->Timer_AutoSend->Enabled());
  EXPECT_EQ(form->Timer_AutoSend->Interval(), 1000u);
  for (TCheckBox* box : {form->CheckBox_Hex, form->CheckBox_SendHex, form->CheckBox_SendAuto,
                         form->CheckBox_SendEnter}) {
    EXPECT_FALSE(box->Checked());
  }
  EXPECT_FALSE(form->Memo_Rx->ReadOnly());
  EXPECT_TRUE(form->Memo_Rx->WordWrap());
  EXPECT_EQ(form->Memo_Rx->ScrollBars(), ssVertical);
}

TEST_F(FormTest, OpenButtonTogglesAndCaptionAndBulbFollow) {
  std::vector<std::string> seen;
  form->ComPort->SetPort(pty.Path());
  for (int i = 0; i < 4; ++i) {
    // The caption names what the next click does, so after the first and third click, with the
    // port open, it offers to close it.
    form->Button_Open->click();  // as the user clicks it
    seen.push_back(form->Button_Open->Caption());
    EXPECT_EQ(form->ComLed1->State(), form->ComPort->Connected() ? lsOn : lsOff);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"关闭串口", "打开串口", "关闭串口", "打开串口"}));
  EXPECT_TRUE(errors.Texts.empty());
  EXPECT_EQ(form->ComLedRx->State(), lsOff);
  EXPECT_EQ(form->ComLedTx->State(), lsOff);
}

TEST_F(FormTest, OpenFailuresShowTheErrorBoxAndChangeNothing) {
  form->ComPort->SetPort("/nonexistent/ttyQ9");
  form->Button_Open->click();
  form->ComPort->SetPort("");
  form->Button_Open->click();
  TComPort other;  // another opener holds the device
  other.SetPort(pty.Path());
  other.Open();
  // An ordinary user meets TIOCEXCL (EBUSY); root passes it and meets the lock (EWOULDBLOCK).
  const int plain = open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  const int held = plain >= 0 ? EWOULDBLOCK : EBUSY;
  // The probe must be closed before the form tries, so that only other still holds the device.
  if (plain >= 0) close(plain);
  form->ComPort->SetPort(pty.Path());
  form->Button_Open->click();
  // One box for each failed click, in order: a missing device gives 2, an empty name 21, and the
  // held device the code found by the probe.
  EXPECT_EQ(errors.Texts, (std::vector<std::string>{"Unable to open com port (win error code: 2)",
                                                    "Unable to open com port (win error code: 21)",
                                                    "Unable to open com port (win error code: " +
                                                        std::to_string(held) + ")"}));
  EXPECT_FALSE(form->ComPort->Connected());
  EXPECT_EQ(form->Button_Open->Caption(), "打开串口");
  EXPECT_EQ(form->ComLed1->State(), lsOff);
  // The same form opens the same device as soon as the other opener lets go, so the failed
  // attempts left nothing behind that stops it.
  other.Close();
  form->Button_Open->click();
  EXPECT_TRUE(form->ComPort->Connected());
}

TEST_F(FormTest, EachSendVariantWritesExactlyItsBytes) {
  Open();
  // The hex box applies to the line only, while the line end is added as raw bytes: "41 42"
  // becomes the two bytes AB and then CR LF. Digits need no space between the pairs, as "0D0A"
  // shows, a line without hex digits sends nothing, and "00" sends a real zero byte.
  struct Case {
    const char* text;
    bool hex;
    bool enter;
    std::string bytes;
  } cases[] = {
      {"41 42", false, false, "41 42"},
      {"41 42", true, true, "AB\r\n"},
      {"00", true, false, std::string(1, '\0')},
      {"xyz", true, false, ""},
      {"", false, true, "\r\n"},
      {"", false, false, ""},
      {"0D0A", true, true, "\r\n\r\n"},
      {"中文", false, false, "中文"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    form->Edit_Tx->SetText(c.text);
    form->CheckBox_SendHex->SetChecked(c.hex);
    form->CheckBox_SendEnter->SetChecked(c.enter);
    form->Button_Send->click();
    // The comparison is exact, so for the cases with empty bytes it also shows that nothing was
    // written.
    EXPECT_EQ(pty.Read(30, 500), c.bytes);
    EXPECT_EQ(form->Edit_Tx->Text(), c.text);
  }
  EXPECT_TRUE(errors.Texts.empty());
}

TEST_F(FormTest, LongLinesReachTheDeviceWhole) {
  Open();
  std::mt19937 rng(7);
  std::string text(200000, ' ');
  // Gives characters from '!' (33) to '~' (126), so the line has no spaces or control characters
  // that a line edit might treat differently.
  for (auto& c : text)
    c = static_cast<char>('!' + rng() % 94);
  std::string bytes(100000, '\0');
  for (auto& b : bytes)
    b = static_cast<char>(rng());
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  // Three characters for each byte, 0x3F for example as "3F ", which makes a line of 300000
  // characters.
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
    hex += ' ';
  }
  struct Case {
    std::string line;
    bool hex;
    bool paste;
    std::string sent;
  } cases[] = {{text, false, false, text}, {hex, true, true, bytes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex ? "hex, pasted" : "text");
    form->Edit_Tx->SetText("");
    if (c.paste) {
      QApplication::clipboard()->setText(QString::fromStdString(c.line));
      form->Edit_Tx->setFocus();
      QTest::keyClick(form->Edit_Tx, Qt::Key_V, Qt::ControlModifier);
    } else {
      form->Edit_Tx->SetText(c.line);
    }
    // A QLineEdit takes 32767 characters by default and would silently cut both lines. This fails
    // here, before the cut could look like a loss while sending.
    ASSERT_EQ(form->Edit_Tx->Text().size(), c.line.size());
    form->CheckBox_SendHex->SetChecked(c.hex);
    // The send blocks until written; the device reads meanwhile, as a real one would.
    std::string got;
    // The reader has to run before the click. The click holds this thread until everything is
    // written, and a terminal's buffer is much smaller than these lines, so reading afterwards
    // would never begin.
    std::thread reader([&] { got = pty.Read(500, 20000); });
    form->Button_Send->click();
    reader.join();
    EXPECT_EQ(got.size(), c.sent.size());
    EXPECT_TRUE(got == c.sent);
  }
  EXPECT_TRUE(errors.Texts.empty());
}

TEST_F(FormTest, EnterSendsOnceAndKeepsTheLine) {
  Open();
  form->Edit_Tx->SetText("AT");
  form->Edit_Tx->setFocus();
  QTest::keyClick(form->Edit_Tx, Qt::Key_Return);
  EXPECT_EQ(pty.Read(), "AT");
  QTest::keyClick(form->Edit_Tx, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(pty.Read(), "AT");
  // Ctrl+M is the carriage return character, so it has to send just as the Enter keys do.
  QTest::keyClick(form->Edit_Tx, Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(pty.Read(), "AT");
  QTest::keyClick(form->Edit_Tx, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(pty.Read(), "AT");
  // Ctrl+Enter types a line feed, not a carriage return.
  QTest::keyClick(form->Edit_Tx, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(form->Edit_Tx, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  QTest::keyClick(form->Edit_Tx, Qt::Key_X);
  // Neither line feed sent anything or left a trace in the field, where x directly follows AT.
  EXPECT_EQ(pty.Read(30, 200), "");
  EXPECT_EQ(form->Edit_Tx->Text(), "ATx");
}

TEST_F(FormTest, TheEnterCharacterGoesOnUnlessTheSendFailed) {
  int passedOn = 0;
  // QLineEdit emits returnPressed only if the key gets through to it, so the count tells whether
  // the form passed Enter on or swallowed it.
  QObject::connect(form->Edit_Tx, &QLineEdit::returnPressed, [&] { ++passedOn; });
  form->Edit_Tx->SetText("x");
  QTest::keyClick(form->Edit_Tx, Qt::Key_Return);  // port closed: the send fails
  EXPECT_EQ(passedOn, 0);
  EXPECT_EQ(errors.Texts.size(), 1u);
  Open();
  QTest::keyClick(form->Edit_Tx, Qt::Key_Return);
  EXPECT_EQ(passedOn, 1);
  EXPECT_EQ(pty.Read(), "x");
}

TEST_F(FormTest, SendOnAClosedPortReportsTheWriteErrorAndKeepsTheLine) {
  form->Edit_Tx->SetText("abc");
  form->Button_Send->click();
  QTest::keyClick(form->Edit_Tx, Qt::Key_Return);
  form->Edit_Tx->SetText("");
  form->Button_Send->click();  // nothing to write: no error even while closed
  // Two reports for three sends: the click and the Enter key each failed with "abc", and the empty
  // line had nothing to write.
  EXPECT_EQ(errors.Texts,
            std::vector<std::string>(2, "WriteFile function failed (win error code: 9)"));
  EXPECT_TRUE(form->Edit_Tx->Text().empty());
}

TEST_F(FormTest, AutoSendStartsOneIntervalAfterTicking) {
  Open();
  form->Edit_Tx->SetText("P");
  form->Edit1->SetText("300");
  EXPECT_EQ(form->Timer_AutoSend->Interval(), 300u);
  form->CheckBox_SendAuto->click();
  EXPECT_TRUE(form->Timer_AutoSend->Enabled());
  // Only about a third of the 300 ms interval has passed, so a send found now would have come from
  // the ticking itself.
  QTest::qWait(100);
  EXPECT_EQ(pty.Read(10, 20), "");  // not at once
  EXPECT_TRUE(WaitUntil([&] { return !pty.Read(10, 20).empty(); }, 3000));
  form->CheckBox_SendAuto->click();
  EXPECT_FALSE(form->Timer_AutoSend->Enabled());
  // Drops what was sent before the box was cleared, so that the wait below, longer than one
  // interval, can only catch a tick that should not have come.
  pty.Read();
  QTest::qWait(400);
  EXPECT_EQ(pty.Read(10, 20), "");
}

TEST_F(FormTest, AutoSendOnAClosedPortFailsAtEveryTickAndKeepsGoing) {
  // Every tick fails; once the user closed the box, the same failure from the next ticks opens
  // none for a while, so that the user can reach the window.
  int ticks = 0;
  // The form's own handler is kept and called from the wrapper, so ticks are counted while the
  // real send still fails each time.
  auto tick = form->Timer_AutoSend->OnTimer;
  form->Timer_AutoSend->OnTimer = [&](TObject* s) {
    ++ticks;
    tick(s);
  };
  form->Edit_Tx->SetText("P");
  form->Edit1->SetText("20");
  form->CheckBox_SendAuto->click();
  EXPECT_TRUE(WaitUntil([&] { return errors.Texts.size() == 1; }, 3000));
  const auto firstBox = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil([&] { return ticks >= 20; }, 3000));
  // Twenty ticks of 20 ms take about 400 ms, but on a slow machine the quiet time may be over by
  // then and a second box would be right, so the count is checked only within it.
  if (std::chrono::steady_clock::now() - firstBox < TApplication::kRepeatQuietTime) {
    EXPECT_EQ(errors.Texts.size(), 1u);
  }
  EXPECT_TRUE(form->Timer_AutoSend->Enabled());
  EXPECT_TRUE(form->Timer_AutoSend->Running());
  // The user's own click shows its box at once.
  form->Button_Send->click();
  EXPECT_EQ(errors.Texts.size(), 2u);
  // After the quiet time the ticks' failure shows again.
  EXPECT_TRUE(WaitUntil([&] { return errors.Texts.size() == 3; }, 5000));
  for (const auto& t : errors.Texts)
    EXPECT_EQ(t, "WriteFile function failed (win error code: 9)");
  // The handler set above refers to this function's local variables, so the timer has to stop
  // before they go out of scope.
  form->CheckBox_SendAuto->click();
}

TEST_F(FormTest, IntervalFieldTakesEveryChange) {
  // The order of the cases matters, since a refused text leaves the interval of the case before
  // it: "500 " still shows the 4294967295 that -1 gave as an unsigned number, and "abc" shows the
  // 5. Leading blanks are accepted and trailing ones refused. $1F4, 0x1f4 and x1F4 are hex for 256
  // + 240 + 4 = 500.
  struct Case {
    const char* text;
    std::uint32_t interval;  // expected afterwards
    const char* error;
  } cases[] = {
      {" 500", 500, nullptr},
      {"+500", 500, nullptr},
      {"$1F4", 500, nullptr},
      {"0x1f4", 500, nullptr},
      {"x1F4", 500, nullptr},
      {"-1", 4294967295u, nullptr},
      {"500 ", 4294967295u, "'500 ' is not a valid integer value."},
      {"", 4294967295u, "'' is not a valid integer value."},
      {"5", 5, nullptr},
      {"abc", 5, "'abc' is not a valid integer value."},
      {"0", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    errors.Texts.clear();
    form->Edit1->SetText(c.text);
    EXPECT_EQ(form->Timer_AutoSend->Interval(), c.interval);
    EXPECT_EQ(errors.Texts,
              c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
  }
}

TEST_F(FormTest, IntervalChangesRestartThePeriodOnlyWhenTheValueChanges) {
  form->Edit1->SetText("1000");  // same value as at start: no change
  form->CheckBox_SendAuto->click();
  // Lets at least 100 ms of the period pass, so that a restarted period (back near 1000) can be
  // told from one that goes on (at most 900).
  ASSERT_TRUE(WaitUntil([&] { return form->Timer_AutoSend->RemainingMs() <= 900; }));
  // Other text but the same number, so the running period has to go on.
  form->Edit1->SetText("01000");
  EXPECT_LE(form->Timer_AutoSend->RemainingMs(), 900);
  form->Edit1->SetText("1001");
  EXPECT_GT(form->Timer_AutoSend->RemainingMs(), 950);
  // Zero stops the ticking without clearing Enabled, so the two properties differ here.
  form->Edit1->SetText("0");
  EXPECT_TRUE(form->Timer_AutoSend->Enabled());
  EXPECT_FALSE(form->Timer_AutoSend->Running());
  form->Edit1->SetText("4000000000");  // beyond int32: refused
  EXPECT_EQ(errors.Texts.size(), 1u);
  // -1294967296 + 4294967296 = 3000000000. QTimer counts in int, at most 2147483647 ms, so the
  // remaining time has to be right beyond what a single QTimer period can express. The limit below
  // leaves one second for the test itself.
  form->Edit1->SetText("-1294967296");  // 3000000000 ms as unsigned: more than QTimer takes
  EXPECT_EQ(form->Timer_AutoSend->Interval(), 3000000000u);
  EXPECT_TRUE(form->Timer_AutoSend->Running());
  EXPECT_GT(form->Timer_AutoSend->RemainingMs(), 2999000000ll);
}

TEST_F(FormTest, ReceivedChunksAppearAsTextOrHex) {
  Open();
  pty.Write("Hi\r\n");
  EXPECT_TRUE(MemoIs("Hi\r\n"));
  // A zero byte shows as a mark, and so does all that follows it in the chunk.
  const std::string a0b("A\0B", 3);
  pty.Write(a0b);
  EXPECT_TRUE(MemoIs("Hi\r\n" + a0b));
  form->CheckBox_Hex->SetChecked(true);
  // A chunk's first byte gets a space on both sides and each later one a space before it: AB gives
  // " 41  42", C alone " 43 ". Chunk borders therefore show in the text, and AB must have arrived
  // before C is sent.
  pty.Write("AB");
  EXPECT_TRUE(MemoIs("Hi\r\n" + a0b + " 41  42"));
  pty.Write("C");
  EXPECT_TRUE(MemoIs("Hi\r\n" + a0b + " 41  42 43 "));
  form->CheckBox_Hex->SetChecked(false);
  pty.Write("z");
  EXPECT_TRUE(MemoIs("Hi\r\n" + a0b + " 41  42 43 z"));
  EXPECT_TRUE(WaitUntil([&] { return form->ComLedRx->State() == lsOff; }));
  EXPECT_TRUE(errors.Texts.empty());
}

TEST_F(FormTest, ACharacterSplitAcrossChunksShowsOnce) {
  Open();
  const std::string han = "汉";  // E6 B1 89
  pty.Write(han.substr(0, 1));
  // The first byte shows nothing, so the memo can't tell that it arrived. An empty input buffer
  // and a short wait make sure that the rest comes as a chunk of its own.
  EXPECT_TRUE(WaitUntil([&] { return form->ComPort->InputCount() == 0; }));
  QTest::qWait(50);
  pty.Write(han.substr(1));
  EXPECT_TRUE(MemoIs(han));
  // FF can't occur in UTF-8, so it becomes U+FFFD, whose bytes are EF BF BD. The bar after it must
  // not be swallowed.
  pty.Write("\xff|");
  EXPECT_TRUE(MemoIs(han + "\xEF\xBF\xBD|"));
}

TEST_F(FormTest, ACharacterCutShortShowsAsReplacementWhereItStood) {
  const std::string mark = "\xEF\xBF\xBD";
  Open();
  // The mode switches to hex with two bytes of a character waiting for the third.
  pty.Write("A\xE4\xB8");
  // Only the A shows: E4 B8 is the start of a three-byte character and is held back for its last
  // byte.
  EXPECT_TRUE(MemoIs("A"));
  EXPECT_TRUE(WaitUntil([&] { return form->ComPort->InputCount() == 0; }));
  QTest::qWait(50);
  // The next chunk is shown as hex and can't complete the character, so the two held bytes become
  // one mark, placed before the hex text.
  form->CheckBox_Hex->SetChecked(true);
  pty.Write("A");
  EXPECT_TRUE(MemoIs("A" + mark + " 41 "));
  // The port closes with one byte waiting.
  form->CheckBox_Hex->SetChecked(false);
  pty.Write("B\xF0\x9F");
  EXPECT_TRUE(MemoIs("A" + mark + " 41 B"));
  EXPECT_TRUE(WaitUntil([&] { return form->ComPort->InputCount() == 0; }));
  QTest::qWait(50);
  // Closing the port ends the wait for continuation bytes, so what is held must show now and not
  // run into the text of the next connection.
  form->Button_Open->click();
  EXPECT_TRUE(MemoIs("A" + mark + " 41 B" + mark));
  // A zero byte cuts a character short like any other byte that is not its continuation.
  form->Button_Open->click();
  ASSERT_TRUE(form->ComPort->Connected());
  pty.Write("C\xE4");
  EXPECT_TRUE(MemoIs("A" + mark + " 41 B" + mark + "C"));
  // B8 still continues the E4, then the zero byte ends the character early: one mark for both
  // bytes, and after it the zero byte and Z. The D sent later shows that text goes on after a zero
  // byte.
  pty.Write(std::string("\xB8\0Z", 3));
  const std::string zeroZ("\0Z", 2);
  EXPECT_TRUE(MemoIs("A" + mark + " 41 B" + mark + "C" + mark + zeroZ));
  pty.Write("D");
  EXPECT_TRUE(MemoIs("A" + mark + " 41 B" + mark + "C" + mark + zeroZ + "D"));
  EXPECT_TRUE(errors.Texts.empty());
}

TEST_F(FormTest, TextTheUserTypedIsTheStartOfTheNextAppend) {
  Open();
  form->Memo_Rx->SetText("typed by hand ");
  pty.Write("then received");
  EXPECT_TRUE(MemoIs("typed by hand then received"));
  // The memo's present content is what counts: earlier received text must not come back with the
  // next chunk.
  form->Memo_Rx->SetText("");
  pty.Write("after clearing");
  EXPECT_TRUE(MemoIs("after clearing"));
}

TEST_F(FormTest, UnplugIsReportedOnceAndClosesThePort) {
  Open();
  pty.Write("last words");
  EXPECT_TRUE(MemoIs("last words"));
  pty.CloseMaster();
  EXPECT_TRUE(WaitUntil([&] { return !form->ComPort->Connected(); }));
  // Leaves time for a second report of the same loss, which the exact comparison below would
  // catch.
  QTest::qWait(100);
  EXPECT_EQ(errors.Texts, std::vector<std::string>{"ReadFile function failed (win error code: 5)"});
  EXPECT_EQ(form->Button_Open->Caption(), "打开串口");
  EXPECT_EQ(form->ComLed1->State(), lsOff);
  TPtyDevice again;
  form->ComPort->SetPort(again.Path());
  form->Button_Open->click();
  EXPECT_TRUE(form->ComPort->Connected());
}

TEST_F(FormTest, SendMeetingAVanishedDeviceIsTheOneReport) {
  Open();
  form->Edit_Tx->SetText("hello");
  pty.CloseMaster();
  // The click follows the loss directly, with no event loop run between, so it is the write that
  // meets the dead device first.
  form->Button_Send->click();
  QTest::qWait(200);  // time for a second report, which must not come
  ASSERT_EQ(errors.Texts.size(), 1u);
  // rfind with position 0 tests for a prefix. The code after it is left open.
  EXPECT_EQ(errors.Texts[0].rfind("WriteFile function failed (win error code: ", 0), 0u);
  EXPECT_FALSE(form->ComPort->Connected());
  EXPECT_EQ(form->Button_Open->Caption(), "打开串口");
}

// Streams data while the GUI thread stalls for a second midway; the memo must end up with
// exactly what was sent.
void StreamWithStall(TPtyDevice& pty, const std::string& data) {
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::size_t i = 0; i < data.size(); i += 4096)
      pty.Write(data.substr(i, 4096));
    done = true;
  });
  // The timer fires in the event loop that WaitUntil runs, so its sleep blocks the GUI thread
  // itself while the writer thread keeps sending.
  QTimer::singleShot(50, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
  WaitUntil([&] { return done.load(); }, 600000);
  // Joined only after the wait, because the writer can finish only while the window takes data in;
  // a join straight away could leave both threads waiting for each other.
  writer.join();
}

TEST_F(FormTest, NothingIsLostInTextModeWhileTheWindowStalls) {
  Open();
  std::string data;
  std::mt19937 rng(7);
  // Only printable ASCII and line ends, so one byte is one character and the memo's Length() can
  // be compared with the number of bytes sent.
  while (data.size() < (16u << 20)) {
    std::string line(rng() % 120, ' ');
    for (char& c : line)
      c = static_cast<char>(' ' + rng() % 95);
    data += line + (rng() % 2 ? "\n" : "\r\n");
  }
  StreamWithStall(pty, data);
  EXPECT_TRUE(WaitUntil([&] { return form->Memo_Rx->Length() >= (long long)data.size(); }, 60000));
  EXPECT_TRUE(MemoText() == data);
  EXPECT_TRUE(errors.Texts.empty());
}

TEST_F(FormTest, NothingIsLostInHexModeWhileTheWindowStalls) {
  Open();
  form->CheckBox_Hex->SetChecked(true);
  std::string data(64u << 20, '\0');
  std::mt19937 rng(9);
  for (char& c : data)
    c = static_cast<char>(rng());
  StreamWithStall(pty, data);
  // Each chunk's hex text has one space more than three per byte, so the length alone does not
  // tell that the last chunk is in: wait until the port holds nothing and the area stops growing.
  long long last = -1;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const long long now = form->Memo_Rx->Length();
        // Settled means the same length on two looks at least 100 ms apart, with nothing left in
        // the port. The lower limit of three characters per byte, 201326592 for 64 MiB, keeps a
        // pause in mid-stream from passing as the end.
        const bool settled = now == last && form->ComPort->InputCount() == 0;
        last = now;
        if (!settled) QTest::qWait(100);
        return settled && now >= static_cast<long long>(3 * data.size());
      },
      60000));
  // Turned back into bytes because the spacing depends on how the stream was cut into chunks,
  // which differs from run to run.
  const std::string got = HexTextToBytes(MemoText());
  ASSERT_EQ(got.size(), data.size());
  const auto diff = std::mismatch(got.begin(), got.end(), data.begin());
  EXPECT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin());
}

TEST_F(FormTest, ClosingTheWindowWithThePortOpenIsSilent) {
  Open();
  pty.Write("streaming");
  // Its event is posted, not run.
  ASSERT_TRUE(WaitStalled([&] { return form->ComPort->InputCount() == 9; }));
  // The window goes while the event for these nine bytes is still waiting. Running the event loop
  // afterwards would bring out anything still aimed at the deleted form.
  delete form;
  // TearDown deletes form again, which does nothing on a null pointer.
  form = nullptr;
  QCoreApplication::processEvents();
  EXPECT_TRUE(errors.Texts.empty());
  // The port was closed: another opener may take the device now.
  TComPort next;
  next.SetPort(pty.Path());
  EXPECT_NO_THROW(next.Open());
}

TEST_F(FormTest, SetupDialogRunsBeforeTheWindowAppears) {
  // Starts as true so that the test also fails if the dialog never runs.
  bool windowShownDuringDialog = true;
  std::string dialogTitle;
  PortLister() = [] { return std::vector<std::string>{"ttyUSB0"}; };
  // Has to be arranged before show(), which runs the dialog inside the call and would not return
  // with nobody to close it.
  AnswerNextModal([&](QWidget* modal) {
    dialogTitle = modal->windowTitle().toStdString();
    windowShownDuringDialog = form->windowHandle() && form->windowHandle()->isVisible();
    modal->close();  // the title bar's close counts as Cancel
  });
  form->show();
  EXPECT_EQ(dialogTitle, "Setup");
  EXPECT_FALSE(windowShownDuringDialog);
  EXPECT_TRUE(form->windowHandle()->isVisible());
  // The list offered only ttyUSB0, so the unchanged name shows that closing the dialog applied
  // nothing.
  EXPECT_EQ(form->ComPort->Port(), "ttyS0");
  // A spontaneous show (restored from minimised) does not run the dialog again.
  QShowEvent spontaneous;
  QSpontaneKeyEvent::setSpontaneous(&spontaneous);
  static_cast<QObject*>(form)->event(&spontaneous);  // sendEvent would clear the flag
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // PortLister() is shared by all tests in the process, so the real list has to be put back.
  PortLister() = [] { return EnumComPorts(); };
}

TEST_F(FormTest, SetupButtonReportsAFailingPortList) {
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit a function returning a list.
  PortLister() = []() -> std::vector<std::string> { throw EComPort(kRegistryError, 2); };
  form->Button_Set->click();
  EXPECT_EQ(errors.Texts, std::vector<std::string>{"Registry error (win error code: 2)"});
  PortLister() = [] { return EnumComPorts(); };
}

}  // namespace
