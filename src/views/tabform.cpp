/*
 * Shows an item's database table in an editable grid. The constructor ties a QSqlTableModel to the
 * view, then refresh reads the rows and calls FormResize, which every later resize repeats.
 */
#include "views/tabform.h"

#include "data/tableitem.h"

#include <QHeaderView>
#include <QSqlTableModel>
#include <QTableView>
#include <QVBoxLayout>

TTableForm::TTableForm(QWidget *parent, TableStruct *item, const QString &caption)
    : TMyForm(parent), item_(item) {
  setObjectName(QStringLiteral("TableForm"));
  setWindowTitle(caption);
  DBGrid = new QTableView(this);
  DBGrid->setObjectName(QStringLiteral("DBGrid"));
  DBGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(DBGrid);
  model_ = new QSqlTableModel(this, NadirDatabase());
  // An edit goes to the database as soon as it is committed, with no separate save step.
  model_->setEditStrategy(QSqlTableModel::OnFieldChange);
  if (item_ && item_->hasTable())
    model_->setTable(item_->fileName());
  DBGrid->setModel(model_);
  refresh();
}

TTableForm::~TTableForm() = default;

AnyStruct *TTableForm::GetItem() const { return item_; }

void TTableForm::refresh() {
  if (!item_ || !item_->hasTable())
    return;
  model_->select();
  // The model may fetch rows in batches, so rowCount is complete only after this loop.
  while (model_->canFetchMore())
    model_->fetchMore();
  recordCount = model_->rowCount();
  FormResize();
}

void TTableForm::FormResize() {
  const int width = DBGrid->viewport()->width();
  // A 15 percent share of 400 pixels gives 60; of 100 pixels it gives 15, raised to 24.
  for (int i = 0; i < int(kTableFields.size()) && i < model_->columnCount(); ++i)
    DBGrid->setColumnWidth(i, std::max(24, width * kTableFields[size_t(i)].widthPercent / 100));
}

void TTableForm::resizeEvent(QResizeEvent *event) {
  TMyForm::resizeEvent(event);
  FormResize();
}
