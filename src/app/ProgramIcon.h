// SPDX-License-Identifier: GPL-3.0-or-later
// The program's main icon, drawn in code: a serial connector under a line of data.
#pragma once

#include <QIcon>
#include <QImage>

class QPainter;

// The sizes the icon comes in, from the taskbar's smallest to the desktop menu's largest.
inline constexpr int kProgramIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Paints the picture into the square from 0,0 to 32,32 of the painter's coordinates; scale the
// painter for other sizes. Only filled shapes, so every size is drawn, none scaled from another.
void DrawProgramIcon(QPainter& painter);

// The picture at size x size pixels on a transparent background. At 32 it is the main icon in
// colours of the 16-colour palette (no antialiasing); other sizes are antialiased.
QImage ProgramIconImage(int size = 32);

// The icon for the window and the taskbar, at every size above.
QIcon ProgramIcon();
