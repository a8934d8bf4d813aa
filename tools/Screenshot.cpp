// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the README's picture of the main window: the real window talking to a pseudo-terminal
// that answers like a Wi-Fi module, grabbed at the screen's pixel ratio (QT_SCALE_FACTOR).
// Arguments: the PNG file to write; --find opens the receive area's find bar on a match first.
#include <cstdio>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>

#include "app/Frmain.h"
#include "app/ProgramIcon.h"
#include "support/PtyDevice.h"

int main(int argc, char** argv) {
  const bool find = argc == 3 && std::string(argv[2]) == "--find";
  if (argc != 2 && !find) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [--find]\n", argv[0]);
    return 2;
  }
  Application->Initialize(argc, argv);
  QApplication::setWindowIcon(ProgramIcon());
  Application->CreateForm(Form1);
  TPtyDevice device;
  Form1->OnShow = nullptr;
  Form1->show();
  Form1->ComPort->SetPort(device.Path());
  Form1->Button_Open->Click();
  Form1->Edit_Tx->SetText("AT+GMR");
  Form1->CheckBox_SendEnter->SetChecked(true);
  Form1->Button_Send->Click();

  const std::string answer =
      "AT+GMR\r\nAT version:1.7.4.0(May 11 2020 19:13:04)\r\nSDK version:3.0.5\r\n"
      "compiled @ May 11 2020\r\n\r\nOK\r\n\x1b[0m ready\x07\r\n";
  device.Read();
  device.Write(answer);
  QElapsedTimer waited;
  waited.start();
  while (Form1->Memo_Rx->Text().size() < answer.size() && waited.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  // Let the Tx lamp's transmit-empty report arrive, as a user would see the window a moment later.
  while (waited.elapsed() < 300)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  if (find) {
    Form1->Memo_Rx->SetSelStart(0);
    Form1->FindBar_Rx->Open();
    Form1->FindBar_Rx->TextField()->setText(QStringLiteral("version"));
    Form1->FindBar_Rx->FindNext();
    while (Form1->FindBar_Rx->Searching() || waited.elapsed() < 600)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  const QPixmap shot = Form1->grab();
  std::printf("%s: %dx%d pixels at ratio %.2f\n", argv[1], shot.width(), shot.height(),
              shot.devicePixelRatio());
  const bool saved = shot.save(QString::fromLocal8Bit(argv[1]), "PNG");
  Form1->ComPort->Close();
  return saved ? 0 : 1;
}
