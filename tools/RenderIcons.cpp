// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program's icon for installing: an SVG for the scalable size and a PNG per size,
// all from the drawing the window icon uses. Arguments: the folder to write into, the icon name.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>
#include <QSvgRenderer>

#include "app/ProgramIcon.h"

namespace {

// Pixels whose colour or opacity differ noticeably; edges may differ by antialiasing.
int DifferingPixels(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int d = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                    std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
      if (d > 48) ++count;
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR ICON_NAME\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const QString name = QString::fromLocal8Bit(argv[2]);

  for (int size : kProgramIconSizes) {
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    if (!out.mkpath(folder)) return 1;
    const QString file = out.filePath(folder + "/" + name + ".png");
    if (!ProgramIconImage(size).save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }

  if (!out.mkpath("scalable/apps")) return 1;
  QSvgGenerator svg;
  svg.setFileName(out.filePath("scalable/apps/" + name + ".svg"));
  svg.setSize(QSize(32, 32));
  svg.setViewBox(QRectF(0, 0, 32, 32));
  svg.setTitle(name);
  QPainter painter;
  if (!painter.begin(&svg)) return 1;
  DrawProgramIcon(painter);
  if (!painter.end()) return 1;

  // The SVG must show what the PNGs show: render it back and compare.
  QSvgRenderer renderer(svg.fileName());
  QImage back(256, 256, QImage::Format_ARGB32);
  back.fill(Qt::transparent);
  QPainter backPainter(&back);
  renderer.render(&backPainter);
  backPainter.end();
  const int differing = DifferingPixels(back, ProgramIconImage(256));
  if (differing > 256 * 256 / 100) {
    std::fprintf(stderr, "the SVG differs from the drawing in %d pixels\n", differing);
    return 1;
  }
  return 0;
}
