// Program entry of Tolvani: the application, its main window and the message loop.
#include <QApplication>

#include "app/Frmain.h"
#include "app/ProgramIcon.h"

int main(int argc, char** argv) {
  // The program reads no command line: Qt gets only the program's name, so options such as
  // -reverse or -stylesheet change nothing.
  int qtArgc = argc > 0 ? 1 : 0;
  char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  Application->Initialize(qtArgc, qtArgv);
  QApplication::setWindowIcon(ProgramIcon());
#ifdef TOLVANI_APP_ID
  // Taskbars and docks find the menu entry, and with it the icon, by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral(TOLVANI_APP_ID));
#endif
  Application->CreateForm(Form1);
  return Application->Run();
}
