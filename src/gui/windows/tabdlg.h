/*
 * Keeps the loaded series, the axis of the chosen one and the selected record together, so that
 * painting works from this state without going back to the table window.
 */
#pragma once
// The table graph: one column of a table as bars, one per record; printable.

#include "core/levels/tablecalc.h"
#include "gui/shell/vel10mon.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class TTableForm;

class TTabDialog : public TMyForm {
  Q_OBJECT
public:
  explicit TTabDialog(QWidget *parent = nullptr);

  void FormShow(TTableForm *table);
  void SelectSeries(int index);
  void ScrollBar1Scroll(int action, int position);
  void DrawView(QPainter &canvas, int left, int top, int right, int bottom, bool onScreen,
                QPrinter *printer) override;

  const TableSeries &series() const { return data_; }
  const SeriesAxis &axis() const { return axis_; }
  int seriesIndex() const { return series_; }
  int selectedRecord() const { return selectedRecord_; }
  int recordCount() const { return recordCount_; }

  QLabel *Label = nullptr;
  QComboBox *ComboBox = nullptr;
  QScrollBar *ScrollBar1 = nullptr;
  QPushButton *OKBtn = nullptr;
  QPushButton *PRNBtn = nullptr;
  QPushButton *PreviewBtn = nullptr;
  QPushButton *PictureBtn = nullptr;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void FormResize();

  // Filled by FormShow alone; values and letters are indexed first by series_, then by record.
  TableSeries data_;
  SeriesAxis axis_;
  // Stays within 0 to 5 through the clamp in SelectSeries.
  int series_ = 0;
  int recordCount_ = 0;
  // Counts from 0 and returns to 0 whenever a series is selected.
  int selectedRecord_ = 0;
};
