/*
 * Paints the toolbar, tree and program pictures with QPainter at the moment they are asked for. A
 * picture is a function that draws on a grid of 24 by 24 units, and draw scales that grid to the
 * wanted pixel size, so one drawing serves several sizes. ToolIcon picks the drawing by button
 * name and adds a pale variant for the disabled state, NodeImage picks by tree image index, and
 * AppIcon gathers four sizes in one icon. Shapes such as folder, sheet and grid are shared between
 * pictures.
 */
#include "gui/shell/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

// Stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside one.
// Resources that sit in a static library can be dropped by the linker unless they are named like
// this.
void InitShellResources() {
  Q_INIT_RESOURCE(velmonitor);
}

namespace {
const QColor kInk(40, 40, 40);
const QColor kBlue(30, 90, 170);
const QColor kFolder(226, 180, 70);
const QColor kFolderDark(170, 125, 30);
const QColor kPaper(250, 250, 245);
const QColor kRed(190, 40, 40);
const QColor kGreen(40, 140, 60);

// Runs paint on a transparent square of size pixels. The scale lets paint work in 24 units
// whatever the size: at size 40 one unit is about 1.67 pixels, so a pen of width 1.2 comes out 2
// pixels wide.
QPixmap draw(int size, const std::function<void(QPainter &)> &paint) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 24.0, size / 24.0);
  paint(p);
  return pm;
}

// The back with its tab is drawn in both states. An open folder gets a lighter flap over it,
// slanted by 3 units: its top edge runs from 5 to 23, its bottom edge from 2 to 20.
void folder(QPainter &p, bool open) {
  p.setPen(QPen(kFolderDark, 1.2));
  p.setBrush(kFolder);
  QPainterPath back;
  back.moveTo(2, 5);
  back.lineTo(9, 5);
  back.lineTo(11, 7);
  back.lineTo(21, 7);
  back.lineTo(21, 19);
  back.lineTo(2, 19);
  back.closeSubpath();
  p.drawPath(back);
  if (open) {
    p.setBrush(kFolder.lighter(120));
    QPolygonF front;
    front << QPointF(5, 10) << QPointF(23, 10) << QPointF(20, 19) << QPointF(2, 19);
    p.drawPolygon(front);
  }
}

void sheet(QPainter &p) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawRect(QRectF(4, 2, 16, 20));
}

void graph(QPainter &p) {
  sheet(p);
  p.setPen(QPen(kBlue, 1.8));
  QPolygonF line;
  line << QPointF(6, 16) << QPointF(9, 9) << QPointF(12, 14) << QPointF(15, 6) << QPointF(18, 12);
  p.drawPolyline(line);
}

void sigma(QPainter &p) {
  sheet(p);
  p.setPen(QPen(kGreen, 2));
  QPolygonF s;
  s << QPointF(16, 6) << QPointF(8, 6) << QPointF(13, 12) << QPointF(8, 18) << QPointF(16, 18);
  p.drawPolyline(s);
}

// The header band is filled before the lines are drawn, so that it does not cover them. With the
// band ending at 8 and lines at 12 and 16, the body has three rows of 4 units.
void grid(QPainter &p) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawRect(QRectF(2, 4, 20, 16));
  p.setBrush(kBlue.lighter(160));
  p.drawRect(QRectF(2, 4, 20, 4));
  p.setPen(QPen(kInk, 1));
  for (double y : {12.0, 16.0})
    p.drawLine(QPointF(2, y), QPointF(22, y));
  for (double x : {9.0, 15.0})
    p.drawLine(QPointF(x, 4), QPointF(x, 20));
}

// The sign chooses the mark in the lens: 1 draws both strokes and gives a plus, -1 draws the
// horizontal stroke alone and gives a minus, 0 draws a small rectangle.
void magnifier(QPainter &p, int sign) {
  p.setPen(QPen(kInk, 2));
  p.setBrush(kPaper);
  p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
  p.setPen(QPen(kInk, 3.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(15, 15), QPointF(21, 21));
  p.setPen(QPen(kBlue, 2));
  if (sign != 0)
    p.drawLine(QPointF(7, 10), QPointF(13, 10));
  if (sign > 0)
    p.drawLine(QPointF(10, 7), QPointF(10, 13));
  if (sign == 0)
    p.drawRect(QRectF(7, 7.5, 6, 5));
}

// The y axis of the painter points down, so a bar of height h starts at 21 - h to stand on the
// base line: the height 15 gives a top edge at 6. The cumulative curve rises for the same reason
// while its y falls from 20 to 5.
void bars(QPainter &p, bool cumulative) {
  p.setPen(QPen(kInk, 1));
  p.drawLine(QPointF(3, 21), QPointF(21, 21));
  p.drawLine(QPointF(3, 3), QPointF(3, 21));
  if (cumulative) {
    p.setPen(QPen(kRed, 2));
    QPolygonF c;
    c << QPointF(4, 20) << QPointF(8, 19) << QPointF(12, 14) << QPointF(16, 7) << QPointF(20, 5);
    p.drawPolyline(c);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    const double h[] = {4, 9, 15, 10, 5};
    for (int i = 0; i < 5; ++i)
      p.drawRect(QRectF(5 + i * 3.3, 21 - h[i], 2.6, h[i]));
  }
}
// The style's own disabled picture of a mostly grey drawing (the printer) looks just like
// the enabled one; a disabled button gets a pale grey ghost of its picture instead.
QPixmap DisabledLook(const QPixmap &pixmap) {
  // The conversion fixes 32 bits per pixel with colour not multiplied by alpha. The cast of a scan
  // line to QRgb needs the first, and changing grey and alpha separately needs the second.
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = line[x];
      // Squeezes brightness from 0..255 into 150..240, so black becomes 150 and white 240. Alpha
      // drops to 45 percent, 255 to 114, and transparent pixels stay transparent.
      const int grey = 150 + qGray(c) * 90 / 255;
      line[x] = qRgba(grey, grey, grey, qAlpha(c) * 45 / 100);
    }
  }
  return QPixmap::fromImage(image);
}

} // namespace

// Chooses a paint function by name; an unknown name leaves it empty, which leads to the null icon.
// TMainForm1::makeButton shows a button with a null icon as text.
QIcon ToolIcon(const QString &name) {
  std::function<void(QPainter &)> paint;
  if (name == u"ProjOpenBtn")
    paint = [](QPainter &p) {
      folder(p, true);
      p.setPen(QPen(kRed, 2));
      p.drawLine(QPointF(14, 2), QPointF(14, 8));
      p.drawLine(QPointF(11, 5), QPointF(17, 5));
    };
  else if (name == u"OpenBtn")
    paint = [](QPainter &p) { folder(p, true); };
  else if (name == u"PrintBtn")
    paint = [](QPainter &p) {
      p.setPen(QPen(kInk, 1.2));
      p.setBrush(kPaper);
      p.drawRect(QRectF(7, 2, 10, 8));
      p.setBrush(QColor(150, 150, 150));
      p.drawRoundedRect(QRectF(2, 9, 20, 9), 2, 2);
      p.setBrush(kPaper);
      p.drawRect(QRectF(7, 14, 10, 8));
      p.setPen(QPen(kGreen, 1.5));
      p.drawPoint(QPointF(19, 12));
    };
  else if (name == u"ZoomInBtn")
    paint = [](QPainter &p) { magnifier(p, 1); };
  else if (name == u"ZoomOutBtn")
    paint = [](QPainter &p) { magnifier(p, -1); };
  else if (name == u"NoZoomBtn")
    paint = [](QPainter &p) { magnifier(p, 0); };
  else if (name == u"CumBtn")
    paint = [](QPainter &p) { bars(p, true); };
  else if (name == u"LevBtn")
    paint = [](QPainter &p) { bars(p, false); };
  else if (name == u"TabGraphBtn")
    paint = [](QPainter &p) {
      p.setPen(QPen(kInk, 1));
      p.drawLine(QPointF(3, 21), QPointF(21, 21));
      p.setPen(Qt::NoPen);
      const QColor c[] = {kBlue, kGreen, kRed, kBlue};
      const double h[] = {10, 14, 8, 17};
      // The bars step by 4.4 and are 3.4 wide, which leaves gaps of one unit; the last ends at
      // 20.6, just inside the base line's end at 21.
      for (int i = 0; i < 4; ++i) {
        p.setBrush(c[i]);
        p.drawRect(QRectF(4 + i * 4.4, 21 - h[i], 3.4, h[i]));
      }
    };
  else if (name == u"AddTabBtn")
    paint = [](QPainter &p) {
      grid(p);
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      p.drawEllipse(QPointF(18, 18), 5, 5);
      p.setPen(QPen(Qt::white, 2));
      p.drawLine(QPointF(15, 18), QPointF(21, 18));
      p.drawLine(QPointF(18, 15), QPointF(18, 21));
    };
  else if (name == u"CutBtn")
    paint = [](QPainter &p) {
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(8, 3, 8, 18));
      p.setPen(QPen(kBlue, 1.8));
      QPolygonF line;
      line << QPointF(2, 15) << QPointF(6, 9) << QPointF(10, 12) << QPointF(14, 7)
           << QPointF(18, 13) << QPointF(22, 8);
      p.drawPolyline(line);
    };
  else if (name == u"ExitBtn")
    paint = [](QPainter &p) {
      p.setPen(QPen(kInk, 1.2));
      p.setBrush(QColor(160, 110, 60));
      p.drawRect(QRectF(5, 2, 12, 20));
      p.setPen(QPen(kRed, 2.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 12), QPointF(22, 12));
      p.drawLine(QPointF(18, 8), QPointF(22, 12));
      p.drawLine(QPointF(18, 16), QPointF(22, 12));
    };
  else if (name == u"SaveBtn")
    paint = [](QPainter &p) {
      p.setPen(QPen(kInk, 1.2));
      p.setBrush(QColor(90, 90, 100));
      p.drawRoundedRect(QRectF(3, 2, 9, 14), 2, 2);
      p.setBrush(QColor(150, 220, 150));
      p.drawRect(QRectF(5, 4, 5, 4));
      p.setBrush(kPaper);
      p.drawRect(QRectF(13, 12, 9, 7));
      p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 17), QPointF(8, 21));
      p.drawLine(QPointF(8, 21), QPointF(14, 21));
    };
  else if (name == u"ConfigBtn")
    paint = [](QPainter &p) {
      p.setPen(QPen(kInk, 1.2));
      p.setBrush(QColor(180, 180, 190));
      QPolygonF plug;
      plug << QPointF(2, 7) << QPointF(22, 7) << QPointF(19, 17) << QPointF(5, 17);
      p.drawPolygon(plug);
      p.setBrush(kInk);
      // The lower row starts half a step of 3 further right, at 7.5 instead of 6, so its four dots
      // sit between the five above.
      for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(6 + i * 3, 10.5), 0.9, 0.9);
      for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(7.5 + i * 3, 13.8), 0.9, 0.9);
    };
  else if (name == u"AssessBtn")
    paint = [](QPainter &p) {
      // A sheet with a level bar crossing its limit line: the assessment against a limit.
      sheet(p);
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      p.drawRect(QRectF(7, 12, 3.5, 8));
      p.setBrush(kRed);
      p.drawRect(QRectF(13, 6, 3.5, 14));
      p.setPen(QPen(kInk, 1.4, Qt::DashLine));
      p.drawLine(QPointF(5, 10), QPointF(19, 10));
    };
  if (!paint)
    return QIcon();
  QIcon icon;
  // Size 20 matches the icon size set in makeButton, and 40 serves screens with twice the pixel
  // density. Giving a pixmap for the disabled state keeps the style from making its own.
  for (int size : {20, 40}) {
    const QPixmap pm = draw(size, paint);
    icon.addPixmap(pm);
    icon.addPixmap(DisabledLook(pm), QIcon::Disabled);
  }
  return icon;
}

// Two neighbouring indices share a picture: 4 and 5 both give 2, the summary. Values from 8 up
// fall to the table, and -1 gives the closed folder because integer division rounds towards zero.
QPixmap NodeImage(int index) {
  switch (index / 2) {
  case 0:
    return draw(16, [](QPainter &p) { folder(p, false); });
  case 1:
    return draw(16, [](QPainter &p) { folder(p, true); });
  case 2:
    return draw(16, sigma);
  case 3:
    return draw(16, graph);
  default:
    return draw(16, grid);
  }
}

QIcon AppIcon() {
  QIcon icon;
  // Drawing afresh at each size, instead of scaling one pixmap, keeps the edges sharp both at 16
  // and at 128.
  for (int size : {16, 32, 48, 128}) {
    icon.addPixmap(draw(size, [](QPainter &p) {
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawRoundedRect(QRectF(1, 1, 22, 22), 4, 4);
      p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPolygonF line;
      line << QPointF(4, 15) << QPointF(7, 10) << QPointF(10, 17) << QPointF(13, 6)
           << QPointF(16, 14) << QPointF(20, 9);
      p.drawPolyline(line);
    }));
  }
  return icon;
}
