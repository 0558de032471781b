#pragma once
// The table window: the grid of a table's records and its four result pages.

#include "core/files/tablestore.h"
#include "gui/shell/vel10mon.h"

#include <QStringList>

#include <optional>

class QLabel;
class QMenu;
class QTabWidget;
class QTableView;
class TableRecordModel;
class TableStruct;
struct TreeNode;

class TTableForm : public TMyForm {
  Q_OBJECT
public:
  TTableForm(QWidget *parent, TableStruct *item, const QString &caption);
  ~TTableForm() override;

  AnyStruct *GetItem() const override;
  TableStruct *table() const { return item_; }
  void DrawView(QPainter &canvas, int width, int height, int marginX, int marginY, bool onScreen,
                QPrinter *printer) override;

  // Adds the summary of a tree node unless the table already holds it; true when added.
  bool AddRecord(TreeNode *node);
  // A node dropped on the grid: one summary, or a whole "Całkowite" group.
  int DropNode(TreeNode *node);
  void UpdateTotals();
  void DelRecItemClick();
  void FormActivate();
  void FormResize();
  // Reads the records again from the database.
  void refresh();

  // The first selected row, none when no row is selected.
  std::optional<int> firstSelectedRow() const;
  // Sets the Te of a row, recomputes its LEX,T, stores it and updates the results.
  void SetRecordTe(int row, unsigned hours, unsigned minutes);

  const std::vector<StoredRecord> &records() const { return records_; }
  const TableTotals &totals() const { return totals_; }

  QTableView *DBGrid = nullptr;
  QTabWidget *PageControl = nullptr;
  QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr;
  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
  QMenu *TabFormMenu = nullptr;
  QAction *DelRecItem = nullptr;
  int recordCount = 0;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void ShowTotals();
  void RefreshMainWindow();
  std::optional<int> currentRow() const;
  // Stores the summary of the node as a new record unless it is a duplicate; the record
  // joins the window with the next showAppended.
  bool appendRecord(TreeNode *node);
  // Shows the records stored since the last call and updates the results.
  void showAppended();

  TableStruct *item_;
  TableRecordIndex index_;
  TableTotalsAccumulator sum_; // over records_, in step with totals_
  quint64 generation_ = 0;     // of the records as last read or written here
  std::vector<StoredRecord> appended_;
  TableRecordModel *model_ = nullptr;
  std::vector<StoredRecord> records_;
  TableTotals totals_;
  // Node texts of the summaries of one drop that the database did not take.
  QStringList unstored_;
};
