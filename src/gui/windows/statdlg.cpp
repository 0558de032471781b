/*
 * Draws a level distribution, or its cumulative form, as a stepped curve with axes, a marker on
 * the selected class and a text block below. FormShow computes stat_ for the mode set beforehand,
 * resets the scroll bar and lays out the window; painting then just reads stat_ and
 * selectedClass_. Scrolling changes selectedClass_ and asks for a repaint. DrawView takes its plot
 * size and scales from ComputeStatLayout, and on screen its positions also depend on where
 * FormResize has put ScrollBar1.
 */
#include "gui/windows/statdlg.h"

#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/levels/levels.h"
#include "gui/windows/graphdialog_gui.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <cmath>

namespace {

// Fifteen significant digits hide the rounding noise of repeated addition: 0.1 added three times
// prints as 0.3, not as 0.30000000000000004.
QString GeneralNumber(double v) {
  return QString::number(v, 'g', 15);
}

} // namespace

// With left 20 and right 780, a cumulative graph on screen gets S = 760 - 100 = 660 and XR = 679.
// On paper it gets 760 * 85 / 100 = 646, and the level list takes what remains on the right.
StatLayout ComputeStatLayout(int left, int top, int right, int bottom, bool onScreen,
                             bool cumulative, int scrollBarTop, int textHeight, int classCount,
                             double percentMax) {
  StatLayout l;
  l.S = right - left;
  if (cumulative)
    l.S = onScreen ? l.S - 100 : (right - left) * 85 / 100;
  // On screen paintEvent passes one text height as top, so YB comes out as scrollBarTop - 1 and
  // the plot ends right above the scroll bar.
  l.G = onScreen ? scrollBarTop - textHeight : bottom - 3 * textHeight;
  l.XR = left + l.S - 1;
  l.YB = top + l.G - 1;
  // The curve starts 30 pixels right of the left edge, after the percent axis. With S = 660 and
  // 100 classes a class is 6.29 pixels wide and the last one ends exactly at XR. Without classes
  // the scale is 0 instead of a division by zero.
  l.pxPerClass = classCount > 0 ? double(l.S - 31) / classCount : 0;
  // DrawView measures heights upwards from YB - 21, so a scale based on G - 22 puts percentMax
  // exactly on the top edge: YB - 21 - (G - 22) = top.
  l.pxPerPercent = percentMax > 0 ? double(l.G - 22) / percentMax : 0;
  return l;
}

TStatDialog::TStatDialog(QWidget *parent) : TMyForm(parent) {
  SetUpGraphDialog(*this);

  OKBtn = new QPushButton(QStringLiteral("&OK"), this);
  OKBtn->setDefault(true);
  PRNBtn = new QPushButton(QStringLiteral("&Drukuj"), this);
  ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(PRNBtn, &QPushButton::clicked, this, &RunMainPrintCommand);
  AddGraphExtraButtons(*this, PreviewBtn, PictureBtn);
  // The signal arrives when the slider has moved but the value has not yet followed, so the
  // handler can still replace the position.
  connect(ScrollBar1, &QScrollBar::actionTriggered, this,
          [this](int action) { ScrollBar1Scroll(action, ScrollBar1->sliderPosition()); });
}

int TStatDialog::textHeight() const {
  return fontMetrics().height();
}

// SetMode has to come first, because it recomputes nothing itself. A null history leaves an empty
// StatResult, for which DrawView draws nothing.
void TStatDialog::FormShow(HistoryStruct *history, const QString &historyCaption) {
  history_ = history;
  selectedClass_ = 0;
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    // The window takes the middle three quarters of the free screen area: 1920 x 1080 gives 1440 x
    // 810 at 240, 135.
    setGeometry(s.x() + s.width() / 8, s.y() + s.height() / 8, s.width() * 3 / 4,
                s.height() * 3 / 4);
  }
  stat_ = history ? ComputeDistribution(*history, mode_) : StatResult{};
  ScrollBar1->blockSignals(true);
  ScrollBar1->setRange(0, std::max(0, stat_.classCount - 1));
  ScrollBar1->setPageStep(stat_.classCount / 20);
  ScrollBar1->setValue(0);
  ScrollBar1->blockSignals(false);
  const QString modeCaption = mode_ == StatCumulative ? QStringLiteral("Rozkład skumulowany")
                                                      : QStringLiteral("Rozkład poziomów");
  setWindowTitle(modeCaption + QStringLiteral(" - ") + historyCaption);
  FormResize();
}

void TStatDialog::resizeEvent(QResizeEvent *event) {
  TMyForm::resizeEvent(event);
  FormResize();
}

// The buttons are placed first because the scroll bar is positioned from OKBtn, four text lines
// above it, which leaves room for the text block. In cumulative mode the bar is 100 pixels
// shorter, so it stays as wide as the plot.
void TStatDialog::FormResize() {
  const int t = textHeight();
  PlaceGraphButtons(*this, *OKBtn, *PRNBtn);
  PlaceGraphExtraButtons(*PRNBtn, *PreviewBtn, *PictureBtn);
  const int sbHeight = ScrollBar1->sizeHint().height();
  ScrollBar1->setGeometry(20, OKBtn->y() - sbHeight - 4 * t,
                          std::max(0, width() - (mode_ == StatCumulative ? 100 : 0) - 40),
                          sbHeight);
  update();
}

// The position is written back even when the class stays the same, so that the slider and
// selectedClass_ cannot drift apart.
void TStatDialog::ScrollBar1Scroll(int action, int position) {
  const int next = ScrolledPosition(action, position, selectedClass_, stat_.classCount);
  if (next != selectedClass_) {
    selectedClass_ = next;
    update();
  }
  ScrollBar1->setSliderPosition(next);
}

void TStatDialog::paintEvent(QPaintEvent *event) {
  QPainter p(this);
  p.setFont(font());
  // DrawView reads this clip and skips the blocks that lie outside the area to be repainted.
  p.setClipRect(event->rect());
  const int t = textHeight();
  DrawView(p, 20, t, width() - 20, OKBtn->y() - t, true, nullptr);
}

void TStatDialog::DrawView(QPainter &canvas, int L, int T, int R, int B, bool onScreen,
                           QPrinter *printer) {
  Q_UNUSED(printer)
  const StatResult &st = stat_;
  // The clamp of sel below relies on this test: without classes its upper bound would be -1.
  if (st.classCount <= 0 || st.percent.empty())
    return;
  const bool cumulative = mode_ == StatCumulative;
  const int t = canvas.fontMetrics().height();
  // A painter without clipping gets a rectangle 200 units larger than the drawing, so the
  // intersection tests below do not drop parts near its edges.
  const QRect clip = canvas.hasClipping() ? canvas.clipBoundingRect().toAlignedRect()
                                          : QRect(L, T, R - L + 200, B - T + 200);
  const StatLayout l = ComputeStatLayout(L, T, R, B, onScreen, cumulative, ScrollBar1->y(), t,
                                         st.classCount, st.percentMax);
  const double ppc = l.pxPerClass, ppp = l.pxPerPercent;
  const int lineWidth = onScreen ? 2 : std::max(2, t / 6);
  const int sel = std::clamp(selectedClass_, 0, st.classCount - 1);

  // Text area under the graph.
  const int textTop = onScreen ? ScrollBar1->geometry().bottom() + 1 : l.YB + t;
  const QRect textRect(QPoint(L, onScreen ? ScrollBar1->geometry().bottom() + 1 : l.YB + 1),
                       QPoint(l.XR, B));
  if (textRect.intersects(clip)) {
    if (onScreen)
      canvas.fillRect(textRect, Qt::white);
    canvas.setPen(Qt::black);
    const double mid = L + l.S / 2.0;
    if (clip.right() >= mid) {
      const double x = L + 3.0 * l.S / 4;
      // Classes are 1 dB wide: with classLow 30 and sel 5 the text names 35 - 36 dB, or a level
      // above 35 dB in cumulative mode.
      const unsigned low = unsigned(std::trunc(st.classLow)) + unsigned(sel);
      const QString first =
          cumulative ? QString::asprintf("Hałas miał poziom powyżej %u dB", low)
                     : QString::asprintf("Hałas był w przedziale %u - %u dB", low, low + 1);
      DrawAnchored(canvas, x, textTop, Qt::AlignHCenter, first);
      DrawCentredWithBold(canvas, x, textTop + t, QStringLiteral("przez "),
                          QString::asprintf("%.1lf %%", st.percent[size_t(sel)]),
                          QStringLiteral(" czasu pomiaru"));
    }
    if (clip.left() < mid) {
      const double x = L + l.S / 4.0;
      int h = st.startHours, m = st.startMinutes, s = st.startSeconds;
      DrawAnchored(canvas, x, textTop, Qt::AlignHCenter,
                   QString::asprintf("Czas początkowy: %02u:%02u:%02u", unsigned(h), unsigned(m),
                                     unsigned(s)));
      h = st.endHours, m = st.endMinutes, s = st.endSeconds;
      DrawAnchored(
          canvas, x, textTop + t, Qt::AlignHCenter,
          QString::asprintf("Czas końcowy: %02u:%02u:%02u", unsigned(h), unsigned(m), unsigned(s)));
    }
  }

  if (onScreen)
    canvas.fillRect(QRect(QPoint(L, T), QPoint(l.XR, l.YB)), Qt::white);

  // The statistical levels beside the graph.
  if (cumulative && st.statLevels.size() == 101) {
    if (onScreen)
      canvas.fillRect(QRect(QPoint(l.XR + 1, T), QPoint(l.XR + 100, l.YB)), Qt::white);
    const double x = onScreen ? l.XR + 50 : l.XR + (R - l.XR) / 2.0;
    QFont bold = canvas.font();
    const QFont normal = bold;
    bold.setBold(true);
    canvas.setFont(bold);
    canvas.setPen(Qt::black);
    // These values index statLevels directly, which is why 101 entries are required above. In the
    // loop, j - 4 puts the fifth line, L90, at half the height.
    const unsigned levels[] = {1, 5, 10, 50, 90, 95, 99};
    for (int j = 0; j < 7; ++j)
      DrawAnchored(canvas, x, T + (B - T) / 2 + (j - 4) * t, Qt::AlignHCenter,
                   QString::asprintf("L%u = %.1lf dB", levels[j], st.statLevels[levels[j]]));
    canvas.setFont(normal);
  }

  const QPen axisPen(Qt::black, lineWidth);
  QPen gridPen(Qt::blue, onScreen ? 0 : lineWidth, Qt::DotLine);

  // Percent axis.
  if (QRect(QPoint(L, T), QPoint(l.XR, l.YB - 30)).intersects(clip)) {
    canvas.setPen(axisPen);
    canvas.drawLine(QPointF(L + 29, T), QPointF(L + 29, l.YB - 20));
    double lastY = 1000;
    // A step of zero must not enter the loop, since p would not grow. With percentMax 100 and a
    // step of 20 the ticks run from 0 to 80, and the last one shows the unit in place of its
    // number.
    for (double p = 0; p < st.percentMax && st.percentStep > 0; p += st.percentStep) {
      const double y = l.YB - 20 - p * ppp;
      // A tick no more than one text height from the last drawn one is left out, so the labels do
      // not overlap.
      if (std::abs(y - lastY) <= t)
        continue;
      canvas.setPen(axisPen);
      canvas.drawLine(QPointF(L + 29, y), QPointF(L + 24, y));
      const QString label =
          p + st.percentStep >= st.percentMax ? QStringLiteral("[%]") : GeneralNumber(p);
      DrawAnchored(canvas, L + 24, y, Qt::AlignRight | Qt::AlignBottom, label);
      if (p != 0) {
        canvas.setPen(gridPen);
        canvas.drawLine(QPointF(L + 30, y), QPointF(l.XR, y));
      }
      lastY = y;
    }
  }

  // Level axis.
  if (QRect(QPoint(L + 29, T), QPoint(l.XR, l.YB)).intersects(clip)) {
    canvas.setPen(axisPen);
    canvas.drawLine(QPointF(L + 29, l.YB - 20), QPointF(l.XR, l.YB - 20));
    double lastOffset = 1000;
    for (double d = st.classLow; d < st.classHigh; d += 1) {
      const double offset = (d - st.classLow) * ppc;
      const QString label = d + 1 >= st.classHigh
                                ? QStringLiteral("[dB]")
                                : QString::asprintf("%u", unsigned(std::trunc(d)));
      const int w = canvas.fontMetrics().horizontalAdvance(label);
      // A label must be more than 1.2 times its own width away from the last one and must end
      // before XR: one of 20 pixels needs a gap of over 24.
      if (std::abs(offset - lastOffset) > 1.2 * w && L + 30 + offset < l.XR - w / 2.0 - 1) {
        const double x = L + 30 + offset;
        canvas.setPen(axisPen);
        canvas.drawLine(QPointF(x, l.YB - 20), QPointF(x, l.YB - 16));
        DrawAnchored(canvas, x, l.YB - 16, Qt::AlignHCenter, label);
        if (d > st.classLow) {
          canvas.setPen(gridPen);
          canvas.drawLine(QPointF(x, T), QPointF(x, l.YB - 21));
        }
        lastOffset = offset;
      }
    }
  }

  // The distribution as steps, and the marker of the selected class.
  QPen curvePen(QColor(0, 128, 0), onScreen ? 2 : 2 * lineWidth);
  bool started = false;
  QPointF last;
  // A class is a horizontal run at its percentage, joined to the end of the previous run by a
  // vertical line. As x0 grows with k, the loop can stop at the first class right of the clip.
  for (int k = 0; k < st.classCount; ++k) {
    const double x0 = L + 30 + k * ppc;
    if (x0 > clip.right())
      break;
    const double x1 = L + 30 + (k + 1) * ppc;
    const double y = l.YB - 21 - st.percent[size_t(k)] * ppp;
    canvas.setPen(curvePen);
    if (started)
      canvas.drawLine(last, QPointF(x0, y));
    canvas.drawLine(QPointF(x0, y), QPointF(x1, y));
    last = QPointF(x1, y);
    started = true;
    if (k == sel) {
      // The marker stands in the middle of the class, or on its right edge when a class is
      // narrower than 2 pixels.
      const double x = ppc >= 2 ? x1 - ppc / 2 : x1;
      canvas.setPen(QPen(Qt::blue, lineWidth));
      canvas.drawLine(QPointF(x, T), QPointF(x, l.YB - 21));
    }
  }
}
