// The program's main icon, drawn in code: a serial connector under a line of data.
#pragma once

#include <QIcon>
#include <QImage>

// The 32 x 32 picture, in colours of the 16-colour palette on a transparent background.
QImage ProgramIconImage();

// The icon for the window and the taskbar.
QIcon ProgramIcon();
