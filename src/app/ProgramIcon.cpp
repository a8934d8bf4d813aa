// The program's main icon: a nine-pin serial connector with a square wave of data above it.
#include "app/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

namespace {

// Colours of the classic 16-colour palette; drawn without antialiasing so no others appear.
const QColor kBlack(0, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kGreen(0, 128, 0);
const QColor kGrey(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kYellow(255, 255, 0);
const QColor kWhite(255, 255, 255);

}  // namespace

QImage ProgramIconImage() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);

  // Data on the line.
  p.setPen(QPen(kGreen, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  const QPolygon wave({{3, 6},
                       {7, 6},
                       {7, 2},
                       {12, 2},
                       {12, 6},
                       {16, 6},
                       {16, 2},
                       {19, 2},
                       {19, 6},
                       {24, 6},
                       {24, 2},
                       {28, 2}});
  p.drawPolyline(wave);

  // Mounting flange with its two screws.
  p.setPen(kBlack);
  p.setBrush(kSilver);
  p.drawRect(0, 9, 31, 19);
  p.setPen(kWhite);
  p.drawLine(1, 10, 30, 10);
  p.drawLine(1, 10, 1, 27);
  p.setPen(kBlack);
  p.setBrush(kGrey);
  p.drawRect(1, 17, 3, 3);
  p.drawRect(27, 17, 3, 3);

  // The D-shaped shell and its insulator.
  p.setBrush(kGrey);
  p.drawPolygon(QPolygon({{5, 11}, {26, 11}, {23, 26}, {8, 26}}));
  p.setBrush(kNavy);
  p.drawPolygon(QPolygon({{7, 13}, {24, 13}, {21, 24}, {10, 24}}));

  // Five pins above four.
  p.setPen(Qt::NoPen);
  p.setBrush(kYellow);
  for (int x : {9, 12, 15, 18, 21})
    p.drawRect(x, 15, 2, 2);
  for (int x : {10, 13, 16, 19})
    p.drawRect(x + 1, 20, 2, 2);
  return image;
}

QIcon ProgramIcon() {
  return QIcon(QPixmap::fromImage(ProgramIconImage()));
}
