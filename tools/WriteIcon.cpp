// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program's icon as a Windows .ico file, from the drawing of the window icon; the
// Windows build embeds that file as the executable's icon. Usage: WriteIcon FILE.ico
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "app/ProgramIcon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.ico\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  if (!ProgramIconImage().save(QString::fromLocal8Bit(argv[1]), "ICO")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
