#pragma once
// The level distribution and cumulative distribution of the interval between the cursors
// of a history window, with a class picked by the scroll bar; printable.

#include "core/levels/statcalc.h"
#include "gui/shell/vel10mon.h"

class HistoryStruct;
class QPushButton;
class QScrollBar;

class TStatDialog : public TMyForm {
  Q_OBJECT
public:
  explicit TStatDialog(QWidget *parent = nullptr);

  void SetMode(int32_t mode) { mode_ = mode; }
  int32_t mode() const { return mode_; }
  // Computes everything for the history shown in the window captioned historyCaption.
  void FormShow(HistoryStruct *history, const QString &historyCaption);
  void DrawView(QPainter &canvas, int left, int top, int right, int bottom, bool onScreen,
                QPrinter *printer) override;

  const StatResult &result() const { return stat_; }
  int32_t selectedClass() const { return selectedClass_; }
  // The scroll bar's request: a new position, or a page step of classCount / 20.
  void ScrollBar1Scroll(int action, int position);

  QPushButton *OKBtn = nullptr;
  QPushButton *PRNBtn = nullptr;
  QPushButton *PreviewBtn = nullptr;
  QPushButton *PictureBtn = nullptr;
  QScrollBar *ScrollBar1 = nullptr;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void FormResize();
  int textHeight() const;

  HistoryStruct *history_ = nullptr;
  int32_t mode_ = StatCumulative;
  StatResult stat_;
  int32_t selectedClass_ = 0;
};

// The upper-left corner, width and height of the distribution graph for a drawing
// rectangle, as DrawView lays it out (exposed for tests).
struct StatLayout {
  int S = 0, G = 0, XR = 0, YB = 0;
  double pxPerClass = 0, pxPerPercent = 0;
};
StatLayout ComputeStatLayout(int left, int top, int right, int bottom, bool onScreen,
                             bool cumulative, int scrollBarTop, int textHeight, int classCount,
                             double percentMax);
