#pragma once
// The summary window: the totals of one measurement and its editable remarks.

#include "gui/shell/vel10mon.h"

class QLabel;
class QPlainTextEdit;
class SummaryStruct;

class TSummForm : public TMyForm {
  Q_OBJECT
public:
  TSummForm(QWidget *owner, SummaryStruct *item, const QString &caption);

  void Recalculate() override {}
  AnyStruct *GetItem() const override;
  void DrawView(QPainter &canvas, int p1, int p2, int p3, int p4, bool onScreen,
                QPrinter *printer) override;

  // Stores the remarks into the item and rewrites its data file when they changed.
  void FormDeactivate();

  QString copyText;
  QLabel *Label = nullptr;
  QPlainTextEdit *RichEdit = nullptr;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void FormCreate();
  QStringList RemarkLines() const;

  SummaryStruct *item_;
  bool watchingSubWindow_ = false;
};

TSummForm *CreateSummaryWindow(QWidget *owner, SummaryStruct *item, const QString &caption);
