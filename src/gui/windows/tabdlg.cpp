/*
 * Draws one of six series of a table as bars, one bar per record, with a marker and a text block
 * for the selected record. FormShow loads the series and the record count, and SelectSeries then
 * picks the series, computes its axis and returns to the first record. The combo box and the
 * scroll bar change series_ and selectedRecord_ and ask for a repaint. DrawView reads this state,
 * and on screen it also needs the scroll bar position set by FormResize.
 */
#include "gui/windows/tabdlg.h"

#include "core/items/appstate.h"
#include "gui/windows/graphdialog_gui.h"
#include "gui/windows/tabform.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <cmath>

TTabDialog::TTabDialog(QWidget *parent) : TMyForm(parent) {
  SetUpGraphDialog(*this);

  Label = new QLabel(QStringLiteral("&Wykres dla:"), this);
  Label->setAlignment(Qt::AlignCenter);
  ComboBox = new QComboBox(this);
  // The order is part of the logic: the index of an entry goes straight to SelectSeries and
  // selects the values, letters and field name of that series.
  ComboBox->addItems({QStringLiteral("Lpk"), QStringLiteral("Leq"), QStringLiteral("Lmx"),
                      QStringLiteral("Lmn"), QStringLiteral("LAE"), QStringLiteral("LEX,T")});
  Label->setBuddy(ComboBox);
  ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
  OKBtn = new QPushButton(QStringLiteral("&OK"), this);
  OKBtn->setDefault(true);
  PRNBtn = new QPushButton(QStringLiteral("&Drukuj"), this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(PRNBtn, &QPushButton::clicked, this, &RunMainPrintCommand);
  AddGraphExtraButtons(*this, PreviewBtn, PictureBtn);
  // The activated signal reports choices by the user and not setCurrentIndex, so SelectSeries can
  // set the combo box without being called again.
  connect(ComboBox, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    SelectSeries(index);
    update();
  });
  connect(ScrollBar1, &QScrollBar::actionTriggered, this,
          [this](int action) { ScrollBar1Scroll(action, ScrollBar1->sliderPosition()); });
}

// A null table gives an empty series and no records. The record count and the scroll range must be
// set before SelectSeries, which moves the bar back to 0.
void TTabDialog::FormShow(TTableForm *table) {
  setWindowTitle(QStringLiteral("Wykres zestawienia - ") +
                 (table ? table->windowTitle() : QString()));
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    setGeometry(s.x() + s.width() / 8, s.y() + s.height() / 8, s.width() * 3 / 4,
                s.height() * 3 / 4);
  }
  data_ = table ? LoadSeries(FieldsOf(table->records())) : TableSeries{};
  recordCount_ = int(data_.names.size());
  ScrollBar1->setRange(0, std::max(0, recordCount_ - 1));
  ScrollBar1->setPageStep(recordCount_ / 20);
  SelectSeries(0);
  FormResize();
}

// Does not repaint by itself: the combo box handler calls update, and FormShow reaches it through
// FormResize. The clamp keeps the index within the six series, so 7 becomes 5 and -1 becomes 0.
void TTabDialog::SelectSeries(int index) {
  index = std::clamp(index, 0, 5);
  selectedRecord_ = 0;
  ScrollBar1->setValue(0);
  axis_ = SelectSeriesAxis(data_.values[size_t(index)]);
  series_ = index;
  ComboBox->setCurrentIndex(index);
}

// The result is written back to the bar in both cases, so the slider shows the record that is
// really selected.
void TTabDialog::ScrollBar1Scroll(int action, int position) {
  const int next = ScrolledPosition(action, position, selectedRecord_, recordCount_);
  if (next != selectedRecord_) {
    selectedRecord_ = next;
    update();
  }
  ScrollBar1->setSliderPosition(next);
}

void TTabDialog::resizeEvent(QResizeEvent *event) {
  TMyForm::resizeEvent(event);
  FormResize();
}

// Positions build on one another: the scroll bar hangs above OKBtn, the combo box below the scroll
// bar, and the label left of the combo box. With OKBtn at 700, a bar 17 high and a text height of
// 16, the bar lands at 700 - 17 - 64 = 619.
void TTabDialog::FormResize() {
  const int t = fontMetrics().height();
  PlaceGraphButtons(*this, *OKBtn, *PRNBtn);
  PlaceGraphExtraButtons(*PRNBtn, *PreviewBtn, *PictureBtn);
  const int cw = width();
  const int sbh = ScrollBar1->sizeHint().height();
  ScrollBar1->setGeometry(20, OKBtn->y() - sbh - 4 * t, std::max(0, cw - 40), sbh);
  ComboBox->adjustSize();
  ComboBox->move(cw - ComboBox->width() - 31,
                 ScrollBar1->geometry().bottom() + (3 * t - ComboBox->height()) / 2);
  Label->adjustSize();
  Label->move(ComboBox->x() - Label->width() - 4, ComboBox->y() + 4);
  update();
}

void TTabDialog::paintEvent(QPaintEvent *event) {
  QPainter p(this);
  p.setFont(font());
  p.setClipRect(event->rect());
  const int t = fontMetrics().height();
  DrawView(p, 20, t, width() - 20, OKBtn->y() - t, true, nullptr);
}

void TTabDialog::DrawView(QPainter &canvas, int L, int T, int R, int B, bool onScreen, QPrinter *) {
  const int t = canvas.fontMetrics().height();
  const QRect clip = canvas.hasClipping() ? canvas.clipBoundingRect().toAlignedRect()
                                          : QRect(L, T, R - L + 1, B - T + 1);
  const int S = R - L;
  // On screen T is one text height, so YB becomes ScrollBar1->y() - 1 and the plot ends right
  // above the bar.
  const int G0 = onScreen ? ScrollBar1->y() - t : B - 3 * t;
  const int XR = L + S - 1;
  const int YB = G0 + T - 1;
  // The bars begin 30 units right of L and end at XR, which leaves S - 31 for the records. An
  // empty table gives 0 instead of a division by zero.
  const double ppr = recordCount_ > 0 ? double(S - 31) / recordCount_ : 0;
  const double span = axis_.valueMax - axis_.valueMin;
  // Heights are measured from YB - 21, so valueMax lands exactly on T. A span of zero gives a flat
  // scale instead of a division by zero.
  const double ppd = span > 0 ? double(G0 - 22) / span : 0;
  const int lineWidth = onScreen ? 2 : std::max(2, t / 6);
  // The inner max keeps the clamp valid for an empty table. sel is then 0 without a record behind
  // it, so reads through it stay under a test of recordCount_.
  const int sel = std::clamp(selectedRecord_, 0, std::max(0, recordCount_ - 1));
  const auto &values = data_.values[size_t(series_)];
  const auto &letters = data_.letters[size_t(series_)];

  // Text area.
  const int textY = onScreen ? ScrollBar1->geometry().bottom() + 1 : YB + t;
  const QRect textRect(QPoint(L, onScreen ? ScrollBar1->geometry().bottom() + 1 : YB + 1),
                       QPoint(XR, B));
  if (textRect.intersects(clip)) {
    if (onScreen)
      canvas.fillRect(textRect, Qt::white);
    canvas.setPen(Qt::black);
    if (!onScreen)
      DrawAnchored(canvas, L + 3.0 * S / 4, textY + t, Qt::AlignHCenter,
                   QStringLiteral("Wykres dla ") +
                       TableFieldNames()[size_t(kSeriesFields[size_t(series_)])]);
    if (recordCount_ > 0) {
      const double x = L + S / 4.0;
      DrawAnchored(canvas, x, textY, Qt::AlignHCenter, data_.names[size_t(sel)]);
      DrawCentredWithBold(canvas, x, textY + t, QStringLiteral("Wartość [dB]: "),
                          SeriesValueText(values[size_t(sel)]),
                          SeriesLetterText(letters[size_t(sel)], series_));
    }
  }
  if (onScreen)
    canvas.fillRect(QRect(QPoint(L, T), QPoint(XR, YB)), Qt::white);

  const QPen axisPen(Qt::black, lineWidth);
  // Grid positions are collected while the axes are drawn and used after the bars, because the
  // filled bars would otherwise cover the dotted lines.
  std::vector<double> gridYs, gridXs;

  // Level axis.
  if (QRect(QPoint(L, T), QPoint(XR, YB - 30)).intersects(clip)) {
    canvas.setPen(axisPen);
    canvas.drawLine(QPointF(L + 29, T), QPointF(L + 29, YB - 20));
    DrawAnchored(canvas, L + 24, T, Qt::AlignRight, QStringLiteral("[dB]"));
    double lastY = 1000;
    // Without the test of valueStep a step of zero would keep v in place and the loop would not
    // end.
    for (double v = axis_.valueMin; v < axis_.valueMax && axis_.valueStep > 0;
         v += axis_.valueStep) {
      const double y = YB - 20 - (v - axis_.valueMin) * ppd;
      if (std::abs(y - lastY) <= t)
        continue;
      canvas.setPen(axisPen);
      canvas.drawLine(QPointF(L + 29, y), QPointF(L + 24, y));
      DrawAnchored(canvas, L + 24, y, Qt::AlignRight | Qt::AlignBottom,
                   QString::number(v, 'g', 15));
      if (v != 0)
        gridYs.push_back(y);
      lastY = y;
    }
  }

  // Record axis.
  if (QRect(QPoint(L + 29, T), QPoint(XR, YB)).intersects(clip)) {
    canvas.setPen(axisPen);
    canvas.drawLine(QPointF(L + 29, YB - 20), QPointF(XR, YB - 20));
    double lastOffset = 1000;
    for (int i = 0; i < recordCount_; ++i) {
      const double offset = i * ppr;
      const QString label = i == recordCount_ - 1 ? QStringLiteral("[Nr]") : QString::number(i);
      const int w = canvas.fontMetrics().horizontalAdvance(label);
      // With a label 20 pixels wide, the next tick must be more than 24 pixels from the last one,
      // and the label must also end before XR.
      if (std::abs(offset - lastOffset) > 1.2 * w && L + 30 + offset < XR - w / 2.0 - 1) {
        const double x = L + 30 + offset;
        canvas.setPen(axisPen);
        canvas.drawLine(QPointF(x, YB - 20), QPointF(x, YB - 16));
        DrawAnchored(canvas, x, YB - 16, Qt::AlignHCenter, label);
        if (i > 0)
          gridXs.push_back(x);
        lastOffset = offset;
      }
    }
  }

  // Bars, clipped to the plot.
  canvas.save();
  // The clip is intersected with the present one, so a partial repaint stays partial. The save
  // above and the restore at the end keep it from affecting later drawing.
  canvas.setClipRect(QRect(QPoint(L + 30, T), QPoint(XR, YB - 21)), Qt::IntersectClip);
  canvas.setPen(QPen(QColor(0, 128, 0), 0));
  canvas.setBrush(QColor(0, 255, 0));
  for (int k = 0; k < recordCount_; ++k) {
    const double x0 = L + 30 + k * ppr;
    if (x0 > clip.right())
      break;
    // The extra unit makes neighbouring bars overlap by their outline. With L = 20 and ppr = 10,
    // record 2 spans 70 to 81.
    const double x1 = L + 30 + (k + 1) * ppr + 1;
    const double v = values[size_t(k)];
    const double top = YB - 21 - (v - axis_.valueMin) * ppd;
    // Values of zero or below get no bar. The bottom at YB - 19 lies under the clip, which hides
    // the lower outline.
    if (v > 0)
      canvas.drawRect(QRectF(QPointF(x0, top), QPointF(x1, YB - 19)));
    if (k == sel) {
      // Takes the extra unit off again: in the example above, 81 - 1 - 5 = 75 is the middle of the
      // record. Bars narrower than 2 get the marker on their right edge.
      const double x = ppr >= 2 ? x1 - 1 - ppr / 2 : x1 - 1;
      canvas.setPen(QPen(Qt::blue, 0));
      canvas.drawLine(QPointF(x, T), QPointF(x, YB - 21));
      // The bars that follow need the green outline back.
      canvas.setPen(QPen(QColor(0, 128, 0), 0));
    }
  }
  canvas.setBrush(Qt::NoBrush);
  canvas.setPen(QPen(Qt::blue, onScreen ? 0 : lineWidth, Qt::DotLine));
  for (double x : gridXs)
    canvas.drawLine(QPointF(x, T), QPointF(x, YB - 21));
  for (double y : gridYs)
    canvas.drawLine(QPointF(L + 30, y), QPointF(XR, y));
  canvas.restore();
}
