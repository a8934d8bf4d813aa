// SPDX-License-Identifier: GPL-3.0-or-later
// The program's main icon: a nine-pin serial connector with a square wave of data above it.
#include "app/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QRectF>

namespace {

// Colours of the classic 16-colour palette.
const QColor kBlack(0, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kGreen(0, 128, 0);
const QColor kGrey(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kYellow(255, 255, 0);
const QColor kWhite(255, 255, 255);

// A stroke two units wide along one axis-parallel segment, ends squared off.
QRectF Stroke(QPointF a, QPointF b) {
  return QRectF(QPointF(std::min(a.x(), b.x()) - 1, std::min(a.y(), b.y()) - 1),
                QPointF(std::max(a.x(), b.x()) + 1, std::max(a.y(), b.y()) + 1));
}

}  // namespace

void DrawProgramIcon(QPainter& p) {
  p.save();
  p.setPen(Qt::NoPen);

  // Data on the line.
  const QPointF wave[] = {{3, 6},  {7, 6},  {7, 2},  {12, 2}, {12, 6}, {16, 6},
                          {16, 2}, {19, 2}, {19, 6}, {24, 6}, {24, 2}, {28, 2}};
  for (std::size_t i = 0; i + 1 < std::size(wave); ++i)
    p.fillRect(Stroke(wave[i], wave[i + 1]), kGreen);

  // Mounting flange, lit from the top left, with its two screws.
  p.fillRect(QRectF(0, 9, 32, 20), kBlack);
  p.fillRect(QRectF(1, 10, 30, 18), kSilver);
  p.fillRect(QRectF(1, 10, 30, 1), kWhite);
  p.fillRect(QRectF(1, 10, 1, 18), kWhite);
  for (qreal x : {1.0, 27.0}) {
    p.fillRect(QRectF(x, 17, 4, 4), kBlack);
    p.fillRect(QRectF(x + 1, 18, 2, 2), kGrey);
  }

  // The D-shaped shell and its insulator.
  p.setBrush(kBlack);
  p.drawPolygon(QPolygonF({{5, 11}, {27, 11}, {24, 27}, {8, 27}}));
  p.setBrush(kGrey);
  p.drawPolygon(QPolygonF({{6, 12}, {26, 12}, {23, 26}, {9, 26}}));
  p.setBrush(kBlack);
  p.drawPolygon(QPolygonF({{7, 13}, {25, 13}, {22, 25}, {10, 25}}));
  p.setBrush(kNavy);
  p.drawPolygon(QPolygonF({{8, 14}, {24, 14}, {21, 24}, {11, 24}}));

  // Five pins above four.
  for (int x : {9, 12, 15, 18, 21})
    p.fillRect(QRectF(x, 15, 2, 2), kYellow);
  for (int x : {11, 14, 17, 20})
    p.fillRect(QRectF(x, 20, 2, 2), kYellow);
  p.restore();
}

QImage ProgramIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, size != 32);
  p.scale(size / 32.0, size / 32.0);
  DrawProgramIcon(p);
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : kProgramIconSizes)
    icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
  return icon;
}
