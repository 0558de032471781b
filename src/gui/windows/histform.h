#pragma once
// The history window: the level columns of one history against time, with two cursors,
// the zoom stack, cut areas, recording events and the readouts between the cursors.

#include "core/files/srtreader.h"
#include "core/layout/histlayout.h"
#include "gui/shell/vel10mon.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class HistoryStruct;
class QCheckBox;
class QScrollBar;

// Which items of the history pop-up menu are enabled before it pops up.
struct CancelCutMenuState {
  bool cancelCut = false;
  bool adjustCurs = true;
  bool zoomIn = false;
  bool zoomOut = false;
  bool noZoom = false;
  bool addCut = true;
};

class THistForm : public TMyForm {
  Q_OBJECT
public:
  THistForm(QWidget *owner, HistoryStruct &item, const QString &caption);
  ~THistForm() override;

  void Recalculate() override;
  AnyStruct *GetItem() const override;
  void DrawView(QPainter &canvas, int width, int height, int marginXPercent, int marginYPercent,
                bool onScreen, QPrinter *printer) override;

  HistoryStruct &history() const { return item; }

  // Positions are relative to the first sample of the view and may be corrected.
  void MoveLeftCursor(int &position, bool interactive);
  void MoveRightCursor(int &position, bool interactive);
  enum ScrollCode { ScrollLineUp, ScrollLineDown, ScrollPageUp, ScrollPageDown, ScrollTrack };
  void ScrollBar1Scroll(ScrollCode code, int &position);
  void ScrollBar2Scroll(ScrollCode code, int &position);

  // The commands of the main window on this window; each returns false when it does
  // nothing.
  bool ZoomIn();
  bool ZoomOut();
  bool ZoomWhole();
  void AddCutAreaAtCursors();
  bool CancelCutArea(); // at App().clickedSample
  void SpreadCursors();
  bool CanZoomIn() const;
  bool CanZoomOut() const;

  // Invalidates the graph columns of samples a..b and the middle readouts, after
  // recalculating.
  virtual void RepaintRange(int32_t a, int32_t b);
  void RepaintTraces();

  // The layout of the window's own client area.
  HistLayout ScreenLayout() const;
  CancelCutMenuState PopupStateAt(int32_t sample) const;

  const std::vector<_srt_event_struct_t> &Events() const { return events; }

  QCheckBox *CheckBox(int k) const { return checkBoxes[size_t(k - 1)]; }
  QScrollBar *ScrollBar1() const { return scrollBar1; }
  QScrollBar *ScrollBar2() const { return scrollBar2; }

  void FormMouseDown(Qt::MouseButton button, int x, int y, const QPoint &globalPos);
  void FormMouseMove(int x, int y);

  uint32_t recordingSampleRate = 0;
  uint8_t recordingBits = 0;
  bool hasEvents = false;
  bool hasRecording = false;
  QString recordingPath;

signals:
  // The right button asks the main window to pop up its history menu.
  void cancelCutMenuRequested(const QPoint &globalPos, const CancelCutMenuState &state);
  // After every zoom command, for the zoom items and buttons of the main window.
  void zoomStateChanged(bool zoomInEnabled, bool zoomOutEnabled);
  // A left click on a recording event (index into the events).
  void eventClicked(int index);

protected:
  // Whether Shift is held; a virtual so that tests can hold it.
  virtual bool ShiftHeld() const;

  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void FormClose() override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  void FormCreate();
  void FormResize();
  // Sets the column boxes from the item and the overload indicators from the readouts at
  // the cursors; never from a paint.
  void SyncControls();
  void CheckBoxClick(int k, bool checked);
  void AfterZoom();
  void InvalidateCursorLine(int32_t sample);
  void InvalidateSelectionBar();
  void InvalidateReadoutColumn(int column);
  void EnsureIndexes();
  int TextHeight() const;
  int ScrollBarHeight() const;

  std::vector<_srt_event_struct_t> events;
  HistoryStruct &item;

  std::array<QCheckBox *, 7> checkBoxes{};
  QScrollBar *scrollBar1 = nullptr;
  QScrollBar *scrollBar2 = nullptr;
  bool updatingControls = false;
  bool hintShowing = false;
  std::array<MinMaxIndex, kMaxColumns> indexes;
  std::vector<TraceSegment> segments; // reused between paints
  QImage traceLayer;                  // the traces of the last screen paint
};
