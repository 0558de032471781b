/*
 * Shows the level traces of one history with two cursors, their readouts, cut areas and recording
 * events, on screen or on a printer through the same DrawView. The history is held by reference,
 * and it keeps a view and a cursor pair for each zoom level; the scroll bars hold the same cursors
 * counted from the start of the view. Mouse and keys on the bars end in MoveLeftCursor or
 * MoveRightCursor, which write the history, have Recalculate renew the readouts and mark the
 * changed strips for repainting. Changes the code makes to the bars are fenced by
 * updatingControls, so that their handler ignores them. Painting the window also records where the
 * events lie, and the mouse handlers test against those boxes.
 */
#include "gui/windows/histform.h"

#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/levels/levels.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLine>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace {

QColor ToColor(const HistRgb &c) {
  return QColor(c.r, c.g, c.b);
}

// Silver text on the white window cannot be read; readout texts in it are drawn grey.
HistRgb ReadableOnWhite(const HistRgb &c) {
  // All three parts must be light: silver (192, 192, 192) turns into grey, while yellow (255, 255,
  // 0) keeps its colour.
  if (c.r >= 160 && c.g >= 160 && c.b >= 160)
    return {128, 128, 128};
  return c;
}

// Text whose top edge is centred on (x, y).
void DrawCentredTop(QPainter &p, int x, int y, const QString &text) {
  // The box is far larger than any label, so the alignment flags do the placing and the text need
  // not be measured.
  p.drawText(QRect(x - 20000, y, 40000, 20000), Qt::AlignHCenter | Qt::AlignTop, text);
}

// Text whose bottom-right corner is at (x, y).
void DrawRightBottom(QPainter &p, int x, int y, const QString &text) {
  p.drawText(QRect(QPoint(x - 20000, y - 20000), QPoint(x, y)), Qt::AlignRight | Qt::AlignBottom,
             text);
}

void DrawLeftTop(QPainter &p, int x, int y, const QString &text) {
  p.drawText(QRect(x, y, 20000, 20000), Qt::AlignLeft | Qt::AlignTop, text);
}

// Width 0 gives a pen of one device pixel whatever the painter's scale.
QPen SolidPen(const QColor &colour, int width) {
  QPen pen(colour);
  pen.setWidth(width);
  pen.setStyle(Qt::SolidLine);
  return pen;
}

QPen DottedPen(const QColor &colour) {
  QPen pen(colour);
  pen.setWidth(0);
  pen.setStyle(Qt::DotLine);
  return pen;
}

// Writes the level and upright one-pixel segments of one kind (cut or not) into an
// ARGB32 image, inside the box.
void WriteSegments(QImage &image, const std::vector<TraceSegment> &segments, const QRect &box,
                   bool cut, QRgb colour) {
  // The pixels are written without any check but the box, so the box must lie inside the image. An
  // opaque colour is the same in plain and premultiplied form.
  uchar *bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const int left = box.left(), right = box.right(), top = box.top(), bottom = box.bottom();
  for (const TraceSegment &s : segments) {
    // One kind per call lets the caller write the cut parts after the others, so that the cut
    // colour lies on top where both meet.
    if (s.cut != cut)
      continue;
    if (s.x1 == s.x2) {
      if (s.x1 < left || s.x1 > right)
        continue;
      // Cut to the box from both sides; a segment wholly above or below it ends up with y1 greater
      // than y2 and writes nothing.
      const int y1 = std::max(std::min(s.y1, s.y2), top);
      const int y2 = std::min(std::max(s.y1, s.y2), bottom);
      uchar *at = bits + y1 * stride + qsizetype(s.x1) * 4;
      for (int y = y1; y <= y2; ++y, at += stride)
        *reinterpret_cast<QRgb *>(at) = colour;
    } else {
      if (s.y1 < top || s.y1 > bottom)
        continue;
      const int x1 = std::max(std::min(s.x1, s.x2), left);
      const int x2 = std::min(std::max(s.x1, s.x2), right);
      // Both ends belong to the segment, hence the + 1.
      if (x1 <= x2)
        std::fill_n(reinterpret_cast<QRgb *>(bits + s.y1 * stride) + x1, x2 - x1 + 1, colour);
    }
  }
}

// Views smaller than this are drawn fast enough sample by sample.
constexpr size_t kIndexedColumnSize = 4096;

} // namespace

// The form works on the caller's history and not on a copy, so the history must outlive it.
// FormCreate comes last because it needs the check boxes and scroll bars to exist.
THistForm::THistForm(QWidget *owner, HistoryStruct &history, const QString &caption)
    : TMyForm(owner), item(history) {
  setWindowTitle(caption);
  setObjectName(QStringLiteral("THistForm"));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
  f.setPixelSize(10);
  setFont(f);
  // Move events are wanted without a pressed button too, for the hints over the recording events.
  setMouseTracking(true);

  CompanionFiles companions = ReadCompanionFiles(App().projectPath, item.sourceFileName);
  hasEvents = companions.hasEvents;
  events = std::move(companions.events);
  hasRecording = companions.hasRecording;
  recordingPath = companions.recordingPath;
  recordingSampleRate = companions.recordingSampleRate;
  recordingBits = companions.recordingBits;

  // The first five boxes switch the columns. The others are disabled, as they only display the
  // overload at the cursors.
  for (size_t k = 0; k < checkBoxes.size(); ++k) {
    auto *box = new QCheckBox(this);
    box->setFocusPolicy(Qt::NoFocus);
    // The indicator alone, one text line high, so that the boxes beside the legend
    // and the overload rows do not cover one another.
    const int side = std::max(8, QFontMetrics(font()).height() - 1);
    box->setStyleSheet(
        QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }").arg(side));
    box->resize(box->sizeHint().width(), side + 1);
    if (k < 5) {
      box->setChecked(true);
      const int column = int(k);
      // clicked comes from the user and not from setChecked, so SyncControls can tick the boxes
      // without switching columns.
      connect(box, &QCheckBox::clicked, this,
              [this, column](bool checked) { CheckBoxClick(column, checked); });
    } else {
      box->setEnabled(false);
    }
    checkBoxes[k] = box;
  }
  scrollBar1 = new QScrollBar(Qt::Horizontal, this);
  scrollBar2 = new QScrollBar(Qt::Horizontal, this);
  for (QScrollBar *bar : {scrollBar1, scrollBar2}) {
    // The bar's own page step moves nothing; ScrollBar1Scroll and ScrollBar2Scroll work out the
    // page from the number of samples.
    bar->setPageStep(0);
    bar->setSingleStep(1);
    // The cursors move from the keyboard too: a click or Tab gives a bar the focus, and
    // its arrow and page keys come through the same handlers as its arrows.
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->installEventFilter(this);
    // Qt sends this signal when the slider position has been changed but the value has not yet
    // followed. The position set at the end of the handler is therefore the one the bar takes.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
      if (updatingControls)
        return;
      // Dragging and the jumps to either end keep this code, and their position is used as it
      // stands.
      ScrollCode code = ScrollTrack;
      switch (action) {
      case QAbstractSlider::SliderPageStepAdd:
        code = ScrollPageDown;
        break;
      case QAbstractSlider::SliderPageStepSub:
        code = ScrollPageUp;
        break;
      case QAbstractSlider::SliderSingleStepAdd:
        code = ScrollLineDown;
        break;
      case QAbstractSlider::SliderSingleStepSub:
        code = ScrollLineUp;
        break;
      default:
        break;
      }
      // Paging starts from where the bar stands; the other actions have already moved it.
      int pos =
          (code == ScrollPageUp || code == ScrollPageDown) ? bar->value() : bar->sliderPosition();
      if (bar == scrollBar1)
        ScrollBar1Scroll(code, pos);
      else
        ScrollBar2Scroll(code, pos);
      // The handler may have held the position back, for example at the other cursor; the bar is
      // put where the cursor really went.
      bar->setSliderPosition(pos);
    });
  }
  FormCreate();
}

THistForm::~THistForm() = default;

// Points at the caller's history; the receiver must not delete it.
AnyStruct *THistForm::GetItem() const {
  return &item;
}

int THistForm::TextHeight() const {
  return QFontMetrics(font()).height();
}

int THistForm::ScrollBarHeight() const {
  return scrollBar1->sizeHint().height();
}

// Asks for the state of the keyboard at this moment, because a scroll bar action carries no
// modifiers of its own.
bool THistForm::ShiftHeld() const {
  return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

void THistForm::FormCreate() {
  resize(400, 350);
  const int z = item.zoomLevel;
  updatingControls = true;
  // Bar positions count from the first sample in view: with a view of 100 to 299 the range is 0 to
  // 199, and a cursor at sample 150 stands at 50.
  for (QScrollBar *bar : {scrollBar1, scrollBar2})
    bar->setRange(0, std::max(0, item.viewLast[z] - item.viewFirst[z]));
  scrollBar1->setValue(item.cursorFirst[z] - item.viewFirst[z]);
  scrollBar2->setValue(item.cursorLast[z] - item.viewFirst[z]);
  updatingControls = false;
  for (QCheckBox *box : checkBoxes)
    box->move(10, box->y());
  // For ModelVel10 the fifth column box and both overload boxes are hidden; SyncControls later
  // skips the hidden overload boxes.
  const bool vel10 = item.model == ModelVel10;
  checkBoxes[3]->setVisible(true);
  for (size_t k : {4u, 5u, 6u})
    checkBoxes[k]->setVisible(!vel10);
  // Boxes for columns the history does not have would switch nothing.
  for (int k = 0; k < 5; ++k)
    if (k >= item.columnCount)
      checkBoxes[size_t(k)]->setVisible(false);
  // Replaces whatever the history held on each opening, and stands before Recalculate so that the
  // first readouts are computed with it.
  item.exposureTime = 28800;
  Recalculate();
  FormResize();
}

// Takes the ticks from the history to the boxes, never the other way. It must stay out of the
// painting code, since it changes and moves widgets.
void THistForm::SyncControls() {
  const HistoryStruct &h = item;
  for (int k = 0; k < 5; ++k)
    checkBoxes[size_t(k)]->setChecked(h.columnVisible[size_t(k)]);
  // The overload indicators tell the overload at the cursors.
  const HistLayout lay = ScreenLayout();
  // Readout columns 0 and 2 belong to the left and right cursor and have an overload box each;
  // column 1, between them, has none.
  for (int i : {0, 2}) {
    QCheckBox *box = checkBoxes[i == 0 ? 5 : 6];
    // isHidden is true for boxes switched off in FormCreate, but not for boxes that merely wait
    // for the form to be shown; those still need their tick.
    if (box->isHidden())
      continue;
    const ReadoutColumnTexts texts = ComputeReadoutColumn(h, i);
    for (const ReadoutRow &row : texts.rows) {
      if (!row.overloadRow)
        continue;
      box->setChecked(row.overloadSet);
      // They move beside their rows once the readouts are on the screen.
      const int left = lay.ReadoutCentre(i) + int(row.text.size()) + 10;
      if (isVisible() && box->x() != left)
        box->move(left, box->y());
    }
  }
}

void THistForm::showEvent(QShowEvent *event) {
  TMyForm::showEvent(event);
  // Before this point the overload boxes were not moved, because SyncControls moves them only on a
  // visible form.
  SyncControls();
}

void THistForm::FormClose() {
  // The tip is a window of its own and would otherwise stay on the screen after the form.
  if (hintShowing) {
    QToolTip::hideText();
    hintShowing = false;
  }
}

void THistForm::FormResize() {
  const int H = height(), W = width(), t = TextHeight(), s = ScrollBarHeight();
  // Distance of each box from the bottom in text lines. With a height of 350 and lines of 13, the
  // first box stands at 350 - 8 * 13 - 1 = 245.
  static const int kTops[7] = {8, 7, 6, 5, 4, 3, 3};
  for (size_t k = 0; k < checkBoxes.size(); ++k) {
    QCheckBox *box = checkBoxes[k];
    box->move(box->x(), H - kTops[k] * t - 1);
  }
  // Each bar is centred in its half of the window: at a width of 400 the bars are 160 wide and
  // start at 20 and 220.
  const int barWidth = W * 8 / 20;
  scrollBar1->setGeometry((W / 2 - barWidth) / 2, H - 10 * t - s, barWidth, s);
  scrollBar2->setGeometry(W / 2 + (W / 2 - barWidth) / 2, H - 10 * t - s, barWidth, s);
  SyncControls();
  update();
}

void THistForm::resizeEvent(QResizeEvent *event) {
  TMyForm::resizeEvent(event);
  FormResize();
}

void THistForm::CheckBoxClick(int k, bool checked) {
  // The choice is kept in the history itself, so it is what SyncControls and DrawView read back.
  item.columnVisible[size_t(k)] = checked;
  RepaintTraces();
}

// Leaves out the level labels on the left and the bars and readouts below, none of which change
// with a column's visibility.
void THistForm::RepaintTraces() {
  update(
      QRect(QPoint(30, 0), QPoint(width(), height() - ScrollBarHeight() - 10 * TextHeight() - 21)));
}

// The layout DrawView uses on the window, with no margins. Repaint rectangles come from here, so
// they match what was painted only while both use the same text and scroll bar heights.
HistLayout THistForm::ScreenLayout() const {
  return ComputeHistLayout(item, width(), height(), 0, 0, TextHeight(), ScrollBarHeight());
}

// The readouts are computed first, because SyncControls reads the overload from them. Call it
// after every change of cursors, view or cut areas.
void THistForm::Recalculate() {
  ComputeReadouts(item);
  SyncControls();
}

void THistForm::paintEvent(QPaintEvent *event) {
  QPainter p(this);
  // DrawView reads this clip to skip the parts that need no repainting.
  p.setClipRegion(event->region());
  p.setFont(font());
  DrawView(p, width(), height(), 0, 0, true, nullptr);
}

// Builds an index when a long column has none that fits its present data. It has to run before the
// traces are built, as buildSegments hands the index on without checking it.
void THistForm::EnsureIndexes() {
  for (int k = 0; k < std::min(item.columnCount, kMaxColumns); ++k) {
    const auto &column = item.columns[size_t(k)];
    if (column.size() >= kIndexedColumnSize && !indexes[size_t(k)].IsBuiltFor(column))
      indexes[size_t(k)].Build(column);
  }
}

// Draws the whole graph into W by H with margins mx and my. Without a printer the traces go
// through a pixel layer; with one they are drawn as lines. The numbered steps run from back to
// front, so a later step covers an earlier one.
void THistForm::DrawView(QPainter &p, int W, int H, int mx, int my, bool onScreen,
                         QPrinter *printer) {
  Q_UNUSED(onScreen)
  HistoryStruct &h = item;
  // Only a paint of the window itself may record the event boxes; a printout or picture has other
  // coordinates, and the mouse would then miss the events.
  const bool ownWindow = p.device() == this;
  const QFontMetrics fm(p.font(), p.device());
  const int t = fm.height();
  const HistLayout lay = ComputeHistLayout(h, W, H, mx, my, t, ScrollBarHeight());
  const int Q = lay.Q, R = lay.R, U = lay.U, Y = lay.plotBottom, T = lay.T;
  const int z = std::clamp(h.zoomLevel, 0, kZoomLevels - 1);
  // A painter without a clip gets the full area, so nothing is skipped.
  const QRect clip = p.hasClipping() ? p.clipBoundingRect().toAlignedRect() : QRect(0, 0, W, H);
  const bool recordingModel = h.model == ModelVel11 || h.model == ModelKd60;
  p.save();

  // 1. The column boxes follow the item, but not from here: a paint that ticked a box
  // could undo the click whose repaint it is (SyncControls does it outside the paint).

  // 2. Readout block.
  if (H - R / 2 - 10 * t < clip.bottom()) {
    const int B = lay.ReadoutTop();
    for (int i = 0; i < 3; ++i) {
      const auto r = lay.ReadoutColumnRect(i);
      // Each readout column is tested by itself, so moving one cursor does not redraw the readout
      // of the other.
      if (!clip.intersects(QRect(QPoint(r[0], r[1]), QPoint(r[2], r[3]))))
        continue;
      const ReadoutColumnTexts texts = ComputeReadoutColumn(h, i);
      const int x = lay.ReadoutCentre(i);
      p.setPen(Qt::black);
      QFont bold = p.font();
      bold.setBold(true);
      const QFont plain = p.font();
      p.setFont(bold);
      DrawCentredTop(p, x, B, texts.heading);
      p.setFont(plain);
      if (!texts.time.isEmpty())
        DrawCentredTop(p, x, B + t, texts.time);
      const int rowStart = B + texts.firstRowLine * t;
      for (const ReadoutRow &row : texts.rows) {
        p.setPen(ToColor(ReadableOnWhite(channelColours[size_t(row.colour)])));
        const int y = rowStart + row.row * t;
        DrawCentredTop(p, x, y, row.text);
      }
    }
  }

  // 3. Level axis.
  const bool levelAxisInClip = clip.left() < lay.plotLeft && clip.top() < Y;
  if (levelAxisInClip) {
    p.setPen(SolidPen(Qt::black, 2));
    p.drawLine(Q / 2 + 29, T, Q / 2 + 29, Y + U);
  }

  // 4. Level grid and labels.
  for (const LevelTick &tick : ComputeLevelTicks(lay, h)) {
    // The labels are drawn only when the axis strip is being repainted; the grid line below is
    // drawn in either case.
    if (levelAxisInClip && tick.labelled) {
      p.setPen(SolidPen(Qt::black, 2));
      p.drawLine(Q / 2 + 29, tick.y, Q / 2 + 24, tick.y);
      p.setPen(SolidPen(Qt::black, 1));
      DrawRightBottom(p, Q / 2 + 24, tick.y, tick.text);
    }
    p.setPen(DottedPen(Qt::blue));
    p.drawLine(Q / 2 + 30, tick.y, W - Q / 2, tick.y);
  }

  // 5. Strip under the graph: the selection bar and the recording events.
  p.setPen(SolidPen(Qt::black, 0));
  // For the models with recordings the strip is shared: events in its upper half, the selection
  // bar in its lower half. Otherwise the bar has the whole strip.
  const int stripTop = recordingModel ? Y + U / 2 + 1 : Y + 1;
  if (clip.intersects(QRect(QPoint(Q / 2, stripTop), QPoint(W - Q / 2, Y + U - 1)))) {
    const int barTop = recordingModel ? Y + U / 2 : Y;
    const int x1 = lay.CursorX(h.cursorFirst[size_t(z)]);
    // One past the right cursor; the fill ends at x2 - 1 and so takes in the cursor's own pixel.
    const int x2 = lay.CursorX(h.cursorLast[size_t(z)]) + 1;
    p.fillRect(QRect(QPoint(x1, barTop), QPoint(x2 - 1, Y + U - 2)), Qt::black);
    if (recordingModel) {
      const double plotRight = W - Q / 2;
      const int bottom = Y + U - 1 - U / 2;
      // An interval of 0 would divide by zero below, so it counts as one second.
      const double interval = std::max<uint32_t>(1, h.intervalSeconds);
      for (_srt_event_struct_t &e : events) {
        // Seconds from the start of the history: 1 day, 2 h, 3 min and 4 s give 86400 + 7200 + 180
        // + 4 = 93784. At an interval of 2 s that is sample 46892, from which the start of the
        // view is taken off.
        const int64_t offset = int64_t(e.offsetDays) * 86400 + int64_t(e.offsetHours) * 3600 +
                               int64_t(e.offsetMinutes) * 60 + e.offsetSeconds;
        const int64_t start = offset / int64_t(interval) - h.viewFirst[size_t(z)];
        // The length comes from the clock times: 10:00:00 to 10:01:30 is 90 s, or 45 samples at an
        // interval of 2 s.
        const int64_t length =
            ((int64_t(e.endHour) * 3600 + e.endMinute * 60 + e.endSecond) -
             (int64_t(e.startHour) * 3600 + e.startMinute * 60 + e.startSecond)) /
            int64_t(interval);
        double ex1 = lay.plotLeft + double(start) * lay.pxPerSample;
        double ex2 = ex1 + double(length) * lay.pxPerSample;
        ex1 = std::max<double>(ex1, lay.plotLeft);
        // An event beyond the right end of the view is neither drawn nor clickable.
        const bool shown = ex2 > lay.plotLeft && ex1 < plotRight;
        ex2 = std::min(ex2, plotRight);
        // A left edge of 0 marks an event that is not in view, and the mouse handlers skip it. The
        // old box must be cleared here, or an event scrolled out by a zoom could still be clicked.
        if (ownWindow) {
          e.boxLeft = shown ? int16_t(ex1) : 0;
          e.boxRight = shown ? int16_t(ex2) : 0;
          e.boxTop = shown ? int16_t(Y) : 0;
          e.boxBottom = shown ? int16_t(bottom) : 0;
        }
        // The fill takes in the pixel of the right edge, so an event shorter than one sample still
        // shows as a line.
        if (shown)
          p.fillRect(QRect(QPoint(int(ex1), Y), QPoint(int(ex2 + 1) - 1, bottom - 1)), Qt::red);
      }
    }
  }

  // 6. Time axis. Its two-pixel pen covers the rows Y + U - 2 .. Y + U; a repaint that
  // reaches any of them must draw it again.
  if (Y + U >= clip.top() && Y + U - 2 <= clip.bottom()) {
    p.setPen(SolidPen(Qt::black, 2));
    p.drawLine(Q / 2 + 29, Y + U - 1, W - Q / 2, Y + U - 1);
  }

  // 7. Time labels and vertical grid lines.
  const auto width = [&fm](const QString &s) { return fm.horizontalAdvance(s); };
  // Label widths are measured with this painter's font and device, so the spacing is worked out
  // for paper as it is for the screen.
  for (const TimeTick &tick : ComputeTimeTicks(lay, h, width)) {
    if (tick.labelled && Y + U <= clip.bottom()) {
      p.setPen(SolidPen(Qt::black, 2));
      p.drawLine(tick.x, Y + U, tick.x, Y + U + 4);
      p.setPen(SolidPen(Qt::black, 0));
      DrawCentredTop(p, tick.x, Y + U + 4, tick.text);
    }
    if (tick.gridLine && tick.x >= clip.left() && tick.x <= clip.right()) {
      p.setPen(DottedPen(Qt::blue));
      p.drawLine(tick.x, T, tick.x, Y - 1);
    }
  }

  // 8. Traces, each clipped to its column's measuring range, and the cursor lines.
  EnsureIndexes();
  const int plotRight = W - Q / 2;
  const int columns = std::min(h.columnCount, kMaxColumns);
  // Both ends of a trace's band come from the level scale alone, so that the page
  // margin never cuts off the loudest levels of a printout.
  auto traceRectOf = [&](int k) {
    // The first column gets a band 3 dB higher than the others. With 2 pixels per dB, a scale from
    // 30 and a range up to 100, its top is Y - 147 and that of the others Y - 141.
    const double high = k == 0 ? h.rangeHigh + 3 : h.rangeHigh;
    const int top = int(Y - 1 - lay.pxPerDb * (high - h.scaleLow));
    const int bottom = int(Y - 1 - (h.rangeLow - h.scaleLow) * lay.pxPerDb);
    return QRect(QPoint(lay.plotLeft, top), QPoint(plotRight, bottom));
  };
  auto buildSegments = [&](int k, const QRect &walk) {
    // Fills the shared segments list, which keeps its memory between calls. Its content is good
    // only until the next call, so each trace must be drawn before the next is built.
    const auto &column = h.columns[size_t(k)];
    segments.clear();
    BuildTraceSegments(lay, column, h.cutAreas, walk.left(), walk.right(),
                       column.size() >= kIndexedColumnSize ? &indexes[size_t(k)] : nullptr,
                       segments);
  };
  // A cursor outside the view gets no line.
  std::vector<int> cursorXs;
  for (int32_t c : {h.cursorFirst[size_t(z)], h.cursorLast[size_t(z)]})
    if (c >= lay.viewFirst && c <= lay.viewLast)
      cursorXs.push_back(lay.CursorX(c));

  if (!printer) {
    // On screen the traces are one pixel wide and every segment is level or upright:
    // they are written straight into a layer, which costs a store per pixel where the
    // painter would spend a call per pixel row, and the layer is laid over the graph.
    const QRect area = QRect(QPoint(lay.plotLeft - 2, T), QPoint(plotRight, lay.CursorLineBottom()))
                           .intersected(clip)
                           .intersected(QRect(0, 0, W, H));
    if (!area.isEmpty()) {
      // The layer is kept between paints and made anew only when the size changes. Neither a new
      // image nor an old one is blank, so the part to be drawn is cleared first; the rest may hold
      // old pixels, as only this part is copied out below.
      if (traceLayer.size() != QSize(W, H))
        traceLayer = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
      for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(traceLayer.scanLine(y)) + area.left(), area.width(),
                    QRgb(0));
      bool cursorsDrawn = false;
      for (int k = 0; k < columns; ++k) {
        // Skipped columns do not bring the cursors with them: with no visible column that has
        // data, no cursor lines are drawn.
        if (!h.columnVisible[size_t(k)] || h.columns[size_t(k)].empty())
          continue;
        const QRect box = traceRectOf(k).intersected(area);
        if (!box.isEmpty()) {
          buildSegments(k, box);
          const HistRgb c = channelColours[size_t(k)];
          // Uncut parts first, then the cut ones over them, both held to the column's band.
          WriteSegments(traceLayer, segments, box, false, qRgb(c.r, c.g, c.b));
          WriteSegments(traceLayer, segments, box, true,
                        qRgb(cutAreaColour.r, cutAreaColour.g, cutAreaColour.b));
        }
        if (!cursorsDrawn) {
          // The cursors go with the first visible trace, under the traces after it.
          cursorsDrawn = true;
          std::vector<TraceSegment> lines;
          for (int x : cursorXs)
            lines.push_back({x, T, x, lay.CursorLineBottom(), false});
          WriteSegments(traceLayer, lines, area, false,
                        qRgb(cursorColour.r, cursorColour.g, cursorColour.b));
        }
      }
      p.drawImage(area.topLeft(), traceLayer, area);
    }
  } else {
    const int penWidth = 4;
    bool cursorsDrawn = false;
    QVector<QLine> plain, cut;
    for (int k = 0; k < columns; ++k) {
      if (!h.columnVisible[size_t(k)] || h.columns[size_t(k)].empty())
        continue;
      const QRect traceRect = traceRectOf(k);
      const QRect walk = traceRect.intersected(clip);
      if (!walk.isEmpty()) {
        buildSegments(k, walk);
        plain.clear();
        cut.clear();
        for (const TraceSegment &s : segments)
          (s.cut ? cut : plain).append(QLine(s.x1, s.y1, s.x2, s.y2));
        p.save();
        // A pen four dots wide would spill over the edge of the band, so the painter has to clip
        // it. IntersectClip keeps any clip already set, and restore lifts the band again.
        p.setClipRect(traceRect, Qt::IntersectClip);
        p.setPen(SolidPen(ToColor(channelColours[size_t(k)]), penWidth));
        p.drawLines(plain);
        p.setPen(SolidPen(ToColor(cutAreaColour), penWidth));
        p.drawLines(cut);
        p.restore();
      }
      // Done after restore, so that the lines run their full height and are not cut to the band of
      // the trace.
      if (!cursorsDrawn) {
        cursorsDrawn = true;
        p.setPen(SolidPen(ToColor(cursorColour), penWidth));
        for (int x : cursorXs)
          p.drawLine(x, T, x, lay.CursorLineBottom());
      }
    }
  }

  // 9. Legend, on screen only.
  if (mx == 0 && clip.intersects(QRect(QPoint(0, Y + lay.s + 20), QPoint(99, H)))) {
    const int boxWidth = checkBoxes[0]->width();
    for (int k = 0; k < std::min(h.columnCount, kMaxNames); ++k) {
      // The row position counts with k, so the skipped name leaves its line empty and the names
      // after it keep their places.
      if (k == 5)
        continue;
      // Names after the fifth have no box of their own and line up with the last column box.
      const QCheckBox *box = checkBoxes[size_t(std::min(k, 4))];
      p.setPen(ToColor(channelColours[size_t(std::min(k, 8))]));
      DrawLeftTop(p, box->x() + boxWidth, checkBoxes[0]->y() + k * t, h.names[size_t(k)]);
    }
  }

  // 10.
  p.restore();
}

// Marks five pixels around the line, two to each side. When a cursor moves this is needed twice,
// before the change for the old place and after it for the new one.
void THistForm::InvalidateCursorLine(int32_t sample) {
  const HistLayout lay = ScreenLayout();
  const int x = lay.CursorX(sample);
  const int bottom = lay.hasEventStrip() ? lay.plotBottom + 5 : lay.plotBottom;
  update(QRect(x - 2, 0, 5, bottom + 1));
}

void THistForm::InvalidateSelectionBar() {
  const HistLayout lay = ScreenLayout();
  update(QRect(0, lay.plotBottom, width(), lay.U + 1));
}

void THistForm::InvalidateReadoutColumn(int column) {
  const auto r = ScreenLayout().ReadoutColumnRect(column);
  update(QRect(QPoint(r[0], r[1]), QPoint(r[2], r[3])));
}

// Position counts from the start of the view and returns holding the place really taken. Without
// Shift only this cursor moves; with Shift both move by the same distance d. A call with
// interactive false comes from MoveRightCursor moving its partner along, and must not call back.
void THistForm::MoveLeftCursor(int &position, bool interactive) {
  const size_t z = size_t(std::clamp(item.zoomLevel, 0, kZoomLevels - 1));
  const int vf = item.viewFirst[z];
  const int span = item.viewLast[z] - vf;
  const bool shift = ShiftHeld();
  int d = 0;
  if (shift) {
    d = position + vf - item.cursorFirst[z];
    // Stops the pair at the right end of the view with its distance kept. In a view of 0 to 999
    // with cursors at 100 and 300, moving to 850 would put the right one at 1050; position becomes
    // 799 and the right cursor lands on 999.
    if (interactive && item.cursorLast[z] + d > item.viewLast[z]) {
      position = item.viewLast[z] - (item.cursorLast[z] - item.cursorFirst[z]) - vf;
      d = position + vf - item.cursorFirst[z];
    }
  } else {
    // The left cursor stays at least one sample before the right one: with that at 300 it gets no
    // further than 299.
    position = std::min(position, item.cursorLast[z] - vf - 1);
  }
  position = std::clamp(position, 0, std::max(0, span));
  // The clamp may have changed position, and the partner must move by the distance really covered.
  if (shift)
    d = position + vf - item.cursorFirst[z];
  if (item.cursorFirst[z] == vf + position)
    return;
  // The partner goes first, with the right bar already in place. Its call returns before the
  // recalculation, so the readouts are computed once, with both cursors at their new places.
  if (shift && interactive) {
    updatingControls = true;
    scrollBar1->setValue(position);
    int other = item.cursorLast[z] + d - vf;
    scrollBar2->setValue(other);
    updatingControls = false;
    MoveRightCursor(other, false);
  }
  updatingControls = true;
  scrollBar1->setValue(position);
  updatingControls = false;
  InvalidateCursorLine(item.cursorFirst[z]);
  item.cursorFirst[z] = vf + position;
  InvalidateCursorLine(item.cursorFirst[z]);
  if (!interactive)
    return;
  // Needs the new cursor in the history, which is why it follows the assignment; the repaints
  // below then show the new values.
  Recalculate();
  InvalidateSelectionBar();
  InvalidateReadoutColumn(0);
  InvalidateReadoutColumn(1);
  if (shift)
    InvalidateReadoutColumn(2);
}

// The mirror image of MoveLeftCursor, with the same rules for position, Shift and interactive; a
// change to one usually belongs in the other.
void THistForm::MoveRightCursor(int &position, bool interactive) {
  const size_t z = size_t(std::clamp(item.zoomLevel, 0, kZoomLevels - 1));
  const int vf = item.viewFirst[z];
  const int span = item.viewLast[z] - vf;
  const bool shift = ShiftHeld();
  int d = 0;
  if (shift) {
    d = position + vf - item.cursorLast[z];
    // Stops the pair at the left end. In a view from 0 with cursors at 100 and 300, moving to 150
    // would put the left one at -50; position becomes 200 and the left cursor lands on 0.
    if (interactive && item.cursorFirst[z] + d < vf) {
      position = item.cursorLast[z] - item.cursorFirst[z];
      d = position + vf - item.cursorLast[z];
    }
  } else {
    // At least one sample after the left cursor, so the range between the cursors does not become
    // empty.
    position = std::max(position, item.cursorFirst[z] - vf + 1);
  }
  position = std::clamp(position, 0, std::max(0, span));
  if (shift)
    d = position + vf - item.cursorLast[z];
  if (item.cursorLast[z] == vf + position)
    return;
  if (shift && interactive) {
    updatingControls = true;
    scrollBar2->setValue(position);
    int other = item.cursorFirst[z] + d - vf;
    scrollBar1->setValue(other);
    updatingControls = false;
    MoveLeftCursor(other, false);
  }
  updatingControls = true;
  scrollBar2->setValue(position);
  updatingControls = false;
  InvalidateCursorLine(item.cursorLast[z]);
  item.cursorLast[z] = vf + position;
  InvalidateCursorLine(item.cursorLast[z]);
  if (!interactive)
    return;
  Recalculate();
  InvalidateSelectionBar();
  InvalidateReadoutColumn(2);
  InvalidateReadoutColumn(1);
  if (shift)
    InvalidateReadoutColumn(0);
}

// A page is a twentieth of the whole history, not of the view: with 7200 samples it is 360 at
// every zoom level. Paging on stops just before the right cursor, even with Shift.
void THistForm::ScrollBar1Scroll(ScrollCode code, int &position) {
  const int page = item.sampleCount / 20;
  if (code == ScrollPageUp)
    position = std::max(0, position - page);
  else if (code == ScrollPageDown)
    position = std::min(position + page, scrollBar2->value() - 1);
  MoveLeftCursor(position, true);
}

void THistForm::ScrollBar2Scroll(ScrollCode code, int &position) {
  const size_t z = size_t(std::clamp(item.zoomLevel, 0, kZoomLevels - 1));
  const int page = item.sampleCount / 20;
  if (code == ScrollPageUp)
    position = std::max(position - page, scrollBar1->value());
  else if (code == ScrollPageDown)
    position = std::min(position + page, item.viewLast[z] - item.viewFirst[z]);
  MoveRightCursor(position, true);
}

bool THistForm::CanZoomIn() const {
  return item.zoomLevel < kZoomLevels - 1;
}

bool THistForm::CanZoomOut() const {
  return item.zoomLevel != 0;
}

// Called after the history has changed its zoom level, which brings another view and cursor pair
// with it.
void THistForm::AfterZoom() {
  const size_t z = size_t(std::clamp(item.zoomLevel, 0, kZoomLevels - 1));
  updatingControls = true;
  // The ranges come before the values, because a bar holds a new value to the range it has at that
  // moment.
  for (QScrollBar *bar : {scrollBar1, scrollBar2})
    bar->setRange(0, std::max(0, item.viewLast[z] - item.viewFirst[z]));
  scrollBar1->setValue(item.cursorFirst[z] - item.viewFirst[z]);
  scrollBar2->setValue(item.cursorLast[z] - item.viewFirst[z]);
  updatingControls = false;
  Recalculate();
  update();
  emit zoomStateChanged(CanZoomIn(), CanZoomOut());
}

// False means the history refused the step; nothing is repainted and no signal is sent. ZoomOut
// and ZoomWhole work the same way.
bool THistForm::ZoomIn() {
  if (!HistZoomIn(item))
    return false;
  AfterZoom();
  return true;
}

bool THistForm::ZoomOut() {
  if (!HistZoomOut(item))
    return false;
  AfterZoom();
  return true;
}

bool THistForm::ZoomWhole() {
  if (!HistZoomWhole(item))
    return false;
  AfterZoom();
  return true;
}

// Takes the cut from the cursors of the present zoom level and repaints only the samples it
// covers.
void THistForm::AddCutAreaAtCursors() {
  const size_t z = size_t(std::clamp(item.zoomLevel, 0, kZoomLevels - 1));
  const int32_t a = item.cursorFirst[z], b = item.cursorLast[z];
  AddCutArea(item, a, b);
  RepaintRange(a, b);
}

bool THistForm::CancelCutArea() {
  // Relies on the sample stored by the last right click in FormMouseDown, which is how the popup
  // menu knows the area meant.
  const auto range = HistCancelCutArea(item, App().clickedSample);
  if (!range)
    return false;
  RepaintRange(range->first, range->second);
  return true;
}

void THistForm::SpreadCursors() {
  HistSpreadCursors(item);
  const size_t z = size_t(std::clamp(item.zoomLevel, 0, kZoomLevels - 1));
  updatingControls = true;
  // The bars repeat what the history has just done: the cursors go to the first and last sample in
  // view.
  scrollBar1->setValue(0);
  scrollBar2->setValue(item.viewLast[z] - item.viewFirst[z]);
  updatingControls = false;
  Recalculate();
  update();
}

// Takes the ends in either order and cuts them to the view. A range wholly outside repaints no
// graph, but the readouts are still computed again, since a cut there may change them.
void THistForm::RepaintRange(int32_t a, int32_t b) {
  const HistLayout lay = ScreenLayout();
  if (a > b)
    std::swap(a, b);
  a = std::max(a, lay.viewFirst);
  b = std::min(b, lay.viewLast);
  if (a <= b) {
    // Rounded outwards by a pixel on each side of 30, where the graph starts. At 0.5 pixels per
    // sample and a view from 100, samples 200 to 299 give x from 79 to 131.
    const int x1 = int(lay.pxPerSample * (a - lay.viewFirst) + 29);
    const int x2 = int(lay.pxPerSample * (double(b) - lay.viewFirst + 1) + 31);
    update(QRect(QPoint(x1, 0), QPoint(x2, height() - ScrollBarHeight() - 10 * TextHeight() - 31)));
  }
  Recalculate();
  InvalidateReadoutColumn(1);
}

CancelCutMenuState THistForm::PopupStateAt(int32_t sample) const {
  const size_t z = size_t(std::clamp(item.zoomLevel, 0, kZoomLevels - 1));
  CancelCutMenuState state;
  const bool inView = sample >= item.viewFirst[z] && sample <= item.viewLast[z];
  // Cancelling is offered only for a sample that is in view and inside a cut area.
  state.cancelCut = inView && CutAreaIndexAt(item, sample) >= 0;
  state.adjustCurs = true;
  state.zoomIn = CanZoomIn();
  state.zoomOut = state.noZoom = CanZoomOut();
  state.addCut = true;
  return state;
}

void THistForm::FormMouseDown(Qt::MouseButton button, int x, int y, const QPoint &globalPos) {
  if (button == Qt::RightButton) {
    // Inside the program's window area the form's own frame has to be made active, so that the
    // menu's commands meet the form that was clicked. A free window activates itself.
    if (QMdiSubWindow *sub = subWindow()) {
      if (QMdiArea *area = sub->mdiArea(); area && area->activeSubWindow() != sub)
        area->setActiveSubWindow(sub);
    } else {
      activateWindow();
    }
    // Stored before the place is checked, so a right click on the margins or readouts also changes
    // it, though no menu opens.
    App().clickedSample = ClickedSampleAt(item, x, width());
    if (y > height() - ScrollBarHeight() - 10 * TextHeight() - 30 || x < 30)
      return;
    emit cancelCutMenuRequested(globalPos, PopupStateAt(App().clickedSample));
    return;
  }
  if (button == Qt::LeftButton) {
    for (size_t k = 0; k < events.size(); ++k) {
      const _srt_event_struct_t &e = events[k];
      // The boxes are those of the last paint of the window; a left edge of 0 means the event is
      // not shown.
      if (e.boxLeft != 0 && e.boxLeft <= x && x <= e.boxRight && e.boxTop <= y &&
          y <= e.boxBottom) {
        // Without a recording the click is still taken by the event but sends no signal.
        if (hasRecording)
          emit eventClicked(int(k));
        return;
      }
    }
  }
}

void THistForm::FormMouseMove(int x, int y) {
  for (const _srt_event_struct_t &e : events) {
    if (e.boxLeft != 0 && e.boxLeft <= x && x <= e.boxRight && e.boxTop <= y && y <= e.boxBottom) {
      // The tip is put up once and not again on each move over the event.
      if (!hintShowing) {
        QToolTip::showText(mapToGlobal(QPoint(x, e.boxTop)), e.cueText, this);
        hintShowing = true;
      }
      setCursor(Qt::PointingHandCursor);
      return;
    }
  }
  unsetCursor();
  if (hintShowing) {
    QToolTip::hideText();
    hintShowing = false;
  }
}

bool THistForm::eventFilter(QObject *watched, QEvent *event) {
  // A focused cursor bar takes its keys as a horizontal scroll bar does: Left and Up a line
  // back, Right and Down a line on, the page keys a page, Home and End to the ends. (The
  // slider's own key handling turns Left and Right round for scroll bars.)
  auto *bar = qobject_cast<QScrollBar *>(watched);
  // Only key presses on the two cursor bars are handled here; everything else goes on to the base
  // class.
  if (event->type() != QEvent::KeyPress || (bar != scrollBar1 && bar != scrollBar2))
    return TMyForm::eventFilter(watched, event);
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  switch (static_cast<QKeyEvent *>(event)->key()) {
  case Qt::Key_Left:
  case Qt::Key_Up:
    action = QAbstractSlider::SliderSingleStepSub;
    break;
  case Qt::Key_Right:
  case Qt::Key_Down:
    action = QAbstractSlider::SliderSingleStepAdd;
    break;
  case Qt::Key_PageUp:
    action = QAbstractSlider::SliderPageStepSub;
    break;
  case Qt::Key_PageDown:
    action = QAbstractSlider::SliderPageStepAdd;
    break;
  case Qt::Key_Home:
    action = QAbstractSlider::SliderToMinimum;
    break;
  case Qt::Key_End:
    action = QAbstractSlider::SliderToMaximum;
    break;
  default:
    return TMyForm::eventFilter(watched, event);
  }
  // Leads to the actionTriggered handler set in the constructor, so keys obey the same limits as
  // the mouse. Returning true keeps the bar from handling the key a second time.
  bar->triggerAction(action);
  return true;
}

void THistForm::mousePressEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  FormMouseDown(event->button(), pos.x(), pos.y(), event->globalPosition().toPoint());
  TMyForm::mousePressEvent(event);
}

void THistForm::mouseMoveEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  FormMouseMove(pos.x(), pos.y());
  TMyForm::mouseMoveEvent(event);
}

void THistForm::leaveEvent(QEvent *event) {
  // The point (-1, -1) lies in no event box, so this takes the tip away and gives back the normal
  // cursor.
  FormMouseMove(-1, -1);
  TMyForm::leaveEvent(event);
}
