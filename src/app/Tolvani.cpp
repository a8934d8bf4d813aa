// Program entry of Tolvani: the application, its main window and the message loop.
#include <QApplication>

#include "app/Frmain.h"
#include "app/ProgramIcon.h"

int main(int argc, char** argv) {
  Application->Initialize(argc, argv);
  QApplication::setWindowIcon(ProgramIcon());
  Application->CreateForm(Form1);
  return Application->Run();
}
