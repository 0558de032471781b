#pragma once
// The table window: the grid of a table's records.

#include "shell/vel10mon.h"

class QSqlTableModel;
class QTableView;
class TableStruct;

class TTableForm : public TMyForm {
  Q_OBJECT
public:
  TTableForm(QWidget *parent, TableStruct *item, const QString &caption);
  ~TTableForm() override;

  AnyStruct *GetItem() const override;
  TableStruct *table() const { return item_; }
  // Lays the grid's columns out by their shares of the width.
  void FormResize();
  // Reads the records again.
  void refresh();

  QTableView *DBGrid = nullptr;
  int recordCount = 0;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  TableStruct *item_;
  QSqlTableModel *model_ = nullptr;
};
