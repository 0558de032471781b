/*
 * Shows the records of one TableStruct in a grid, with totals on tabs below, and takes
 * measurements dragged from the project tree. records_ mirrors the database table; index_ finds
 * duplicates, sum_ and totals_ hold the results, and generation_ tells whether the table has
 * changed since it was read. refresh rebuilds these from the database, while a drop stores records
 * one by one, queues them in appended_ and lets showAppended add them to the grid together. Te
 * edits and deletions go to the database first, and the grid then follows.
 */
#include "gui/windows/tabform.h"

#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/projecttree.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/windows/tedlg.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

// Reads straight from the vector owned by the form, without a copy. The vector must therefore
// outlive its use here, and a change in its size has to be announced through setRecords or through
// beginAppend and endAppend, or the view works with stale rows.
class TableRecordModel : public QAbstractTableModel {
public:
  explicit TableRecordModel(QObject *parent) : QAbstractTableModel(parent) {}
  // A model reset makes the view drop its current row and selection; callers that want to keep the
  // row must save and restore it.
  void setRecords(const std::vector<StoredRecord> *records) {
    beginResetModel();
    records_ = records;
    endResetModel();
  }
  // Rows added at the end of the records: the view lays out only the new ones.
  void beginAppend(int first, int last) { beginInsertRows({}, first, last); }
  void endAppend() { endInsertRows(); }
  int rowCount(const QModelIndex &parent = {}) const override {
    // A valid parent means a child of a cell, and a flat table has none.
    return parent.isValid() || !records_ ? 0 : int(records_->size());
  }
  int columnCount(const QModelIndex &parent = {}) const override {
    return parent.isValid() ? 0 : 10;
  }
  QVariant data(const QModelIndex &index, int role) const override {
    if (!records_ || !index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
      return {};
    return (*records_)[size_t(index.row())].fields[size_t(index.column())];
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole)
      return {};
    if (o == Qt::Horizontal && section >= 0 && section < 10)
      return TableFieldNames()[size_t(section)];
    return o == Qt::Vertical ? QVariant(section + 1) : QVariant();
  }

private:
  const std::vector<StoredRecord> *records_ = nullptr;
};

namespace {

// Te of the first selected row of a table window, for the Te dialog.
void InstallTeHooks() {
  // The hooks belong to TTeDialog and not to one window, so they are installed once, by the first
  // table window, and find their table through the form they are given.
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  // Gives no value for another kind of window, without a selection, or for text that is not two
  // numbers around one colon: "01:30" gives 1 and 30, "90" gives nothing.
  TTeDialog::tableHooks().read = [](TMyForm *form) -> std::optional<TeValue> {
    auto *table = qobject_cast<TTableForm *>(form);
    if (!table)
      return std::nullopt;
    const auto row = table->firstSelectedRow();
    if (!row)
      return std::nullopt;
    const QString &te = table->records()[size_t(*row)].fields[ColTe];
    const QStringList parts = te.split(QLatin1Char(':'));
    if (parts.size() != 2)
      return std::nullopt;
    bool okH = false, okM = false;
    const unsigned h = parts[0].trimmed().toUInt(&okH), m = parts[1].trimmed().toUInt(&okM);
    if (!okH || !okM)
      return std::nullopt;
    return TeValue{h, m};
  };
  TTeDialog::tableHooks().write = [](TMyForm *form, TeValue te) {
    if (auto *table = qobject_cast<TTableForm *>(form))
      if (const auto row = table->firstSelectedRow())
        table->SetRecordTe(*row, te.hours, te.minutes);
  };
}

} // namespace

TTableForm::TTableForm(QWidget *parent, TableStruct *item, const QString &caption)
    : TMyForm(parent), item_(item) {
  InstallTeHooks();
  setObjectName(QStringLiteral("TableForm"));
  setWindowTitle(caption);
  setAttribute(Qt::WA_DeleteOnClose);
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(10);
  setFont(f);
  resize(435, 486);

  DBGrid = new QTableView(this);
  DBGrid->setObjectName(QStringLiteral("DBGrid"));
  DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  DBGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  DBGrid->setAcceptDrops(true);
  DBGrid->viewport()->setAcceptDrops(true);
  // Drags arrive at the viewport and the context menu is handled on the grid itself, so the filter
  // is needed on both.
  DBGrid->viewport()->installEventFilter(this);
  DBGrid->setContextMenuPolicy(Qt::DefaultContextMenu);
  DBGrid->installEventFilter(this);
  model_ = new TableRecordModel(this);
  DBGrid->setModel(model_);

  PageControl = new QTabWidget(this);
  // The references let one helper set the sheet and label members, which ShowTotals uses later.
  auto page = [this](QWidget *&sheet, QLabel *&label, const QString &title) {
    sheet = new QWidget(PageControl);
    label = new QLabel(sheet);
    label->setTextFormat(Qt::PlainText);
    auto *l = new QVBoxLayout(sheet);
    l->setContentsMargins(8, 4, 8, 4);
    l->addWidget(label);
    PageControl->addTab(sheet, title);
  };
  page(TabSheet1, Label1, QStringLiteral("Lpk"));
  page(TabSheet2, Label2, QStringLiteral("Lmx"));
  page(TabSheet3, Label3, QStringLiteral("Leq,n"));
  page(TabSheet4, Label4, QStringLiteral("LEx,w"));

  TabFormMenu = new QMenu(this);
  DelRecItem = TabFormMenu->addAction(QStringLiteral("&Usuń rekord"));
  connect(DelRecItem, &QAction::triggered, this, &TTableForm::DelRecItemClick);
  // The assessment command of the main window serves the table's pop-up as well.
  if (TMainForm1 *main = MainForm(); main && main->AssessItem) {
    TabFormMenu->addSeparator();
    TabFormMenu->addAction(main->AssessItem);
  }

  // Every opening brings the LEX,T of each record up to its Te.
  records_ = LoadTableRecords(*item_);
  // A record is written back just when its recalculated text differs, so opening a table that is
  // up to date causes no writes.
  for (StoredRecord &r : records_) {
    const QString before = r.fields[ColLex];
    UpdateRecordLex(r.fields);
    if (r.fields[ColLex] != before)
      UpdateTableRecord(*item_, r);
  }
  model_->setRecords(&records_);
  for (const StoredRecord &r : records_)
    index_.add(r.fields);
  // Read after the updates above, so that this window's own writes are not taken for a change made
  // elsewhere.
  generation_ = TableGeneration(*item_);
  recordCount = int(records_.size());
  UpdateTotals();
  FormResize();
}

TTableForm::~TTableForm() = default;

AnyStruct *TTableForm::GetItem() const {
  return item_;
}

// The current row is saved first because the model reset loses it. It is restored by number, so
// after a deletion the following record becomes current; if the row no longer exists, none is set.
// The index is rebuilt as well, since appendRecord trusts it to find duplicates.
void TTableForm::refresh() {
  const auto row = currentRow();
  records_ = LoadTableRecords(*item_);
  model_->setRecords(&records_);
  index_.clear();
  for (const StoredRecord &r : records_)
    index_.add(r.fields);
  generation_ = TableGeneration(*item_);
  recordCount = int(records_.size());
  if (row && *row < recordCount)
    DBGrid->setCurrentIndex(model_->index(*row, 0));
  UpdateTotals();
}

std::optional<int> TTableForm::currentRow() const {
  const QModelIndex i = DBGrid->currentIndex();
  if (!i.isValid() || i.row() >= int(records_.size()))
    return std::nullopt;
  return i.row();
}

// selectedRows promises no order, so the smallest row number is searched for.
std::optional<int> TTableForm::firstSelectedRow() const {
  const QModelIndexList rows = DBGrid->selectionModel()->selectedRows();
  std::optional<int> first;
  for (const QModelIndex &i : rows)
    if (!first || i.row() < *first)
      first = i.row();
  return first;
}

bool TTableForm::AddRecord(TreeNode *node) {
  const bool added = appendRecord(node);
  showAppended();
  return added;
}

// Stores one measurement in the database and queues it; the grid and the totals follow in
// showAppended, which the caller must run afterwards. The table is read again just while the queue
// is empty: a refresh in mid-batch would load the queued records, and showAppended would then add
// them a second time. A node without a summary, a duplicate and a refused insert return false.
bool TTableForm::appendRecord(TreeNode *node) {
  auto *summary = node ? dynamic_cast<SummaryStruct *>(node->item.get()) : nullptr;
  if (!summary)
    return false;
  // Another window of the same table may have changed it: read it again first.
  if (generation_ != TableGeneration(*item_) && appended_.empty())
    refresh();
  if (index_.isDuplicate(*summary, node->text))
    return false;
  DelRecItem->setEnabled(true);
  StoredRecord stored;
  stored.fields = MakeSummaryRecord(*summary, node->text, item_->exposureTime);
  const std::optional<qint64> id = InsertTableRecord(*item_, stored.fields);
  if (!id) {
    // Collected by name so that DropNode can report the refused records in one message.
    unstored_ << node->text;
    return false;
  }
  stored.id = *id;
  // The window holds what the database now holds: an absent cell is stored empty.
  for (QString &cell : stored.fields)
    if (cell.isNull())
      cell = QStringLiteral("");
  // Indexed at once, before the record is shown, so that a duplicate within the same drop is found
  // too.
  index_.add(stored.fields);
  appended_.push_back(std::move(stored));
  // Takes over the state after this insert; otherwise the next append would read the whole table
  // again.
  generation_ = TableGeneration(*item_);
  return true;
}

void TTableForm::showAppended() {
  if (appended_.empty())
    return;
  const auto row = currentRow();
  // With 5 records shown and 3 queued, rows 5 to 7 are announced. The vector must grow by exactly
  // that number before endAppend.
  const int first = int(records_.size());
  model_->beginAppend(first, first + int(appended_.size()) - 1);
  for (StoredRecord &r : appended_) {
    // Adding to the running sum avoids going through the old records again.
    sum_.add(r.fields);
    records_.push_back(std::move(r));
  }
  model_->endAppend();
  appended_.clear();
  recordCount = int(records_.size());
  // As after reading the table again: the current row stays and alone is selected.
  if (row)
    DBGrid->setCurrentIndex(model_->index(*row, 0));
  else
    DBGrid->selectionModel()->clear();
  totals_ = sum_.result();
  ShowTotals();
}

// Accepts a single measurement under the "Całkowite" node or that group node itself; anything else
// adds nothing. Returns the number of records added, without duplicates and refused ones.
int TTableForm::DropNode(TreeNode *node) {
  if (!node)
    return 0;
  int added = 0;
  unstored_.clear();
  if (node->level() == 2 && node->parent && node->parent->text == QStringLiteral("Całkowite")) {
    added += AddRecord(node) ? 1 : 0;
  } else if (node->level() == 1 && node->text == QStringLiteral("Całkowite") && !node->item) {
    // One transaction for the whole group: the records reach the disk together.
    QSqlDatabase db = NadirDatabase();
    // If no transaction can be started, the inserts take effect one by one and the commit below is
    // skipped.
    const bool batch = db.transaction();
    for (const auto &child : node->children)
      added += appendRecord(child.get()) ? 1 : 0;
    // After a failed commit the queued records are not in the table. The queue is emptied and
    // refresh rebuilds the grid and the index, which already contained them, so the same
    // measurements can be dropped again.
    if (batch && !db.commit()) {
      db.rollback();
      appended_.clear();
      added = 0;
      refresh();
    }
    showAppended();
  }
  if (added > 0)
    RefreshMainWindow();
  // A record the database refused (a full disk, a database gone) must not vanish unseen.
  if (!unstored_.isEmpty())
    ShowError(this, QStringLiteral("Nie można zapisać w zestawieniu rekordów pomiarów:\n%1\n"
                                   "Baza danych zestawień (%2) jest niedostępna lub dysk jest "
                                   "pełny.")
                        .arg(unstored_.join(QLatin1Char('\n')),
                             QDir::toNativeSeparators(NadirDatabasePath())));
  unstored_.clear();
  return added;
}

// Sums from the beginning, as needed when records were changed or removed; showAppended continues
// the same sum_ for new ones.
void TTableForm::UpdateTotals() {
  sum_ = TableTotalsAccumulator();
  for (const StoredRecord &r : records_)
    sum_.add(r.fields);
  totals_ = sum_.result();
  ShowTotals();
}

void TTableForm::ShowTotals() {
  Label1->setText(totals_.label1);
  Label2->setText(totals_.label2);
  Label3->setText(totals_.label3);
  Label4->setText(totals_.label4);
  const int leqIndex = PageControl->indexOf(TabSheet3);
  // Read before the tab is hidden, because hiding the current tab makes the tab widget move to
  // another one.
  const bool wasActive = PageControl->currentWidget() == TabSheet3;
  PageControl->setTabVisible(leqIndex, totals_.leqPageVisible);
  if (wasActive && (!totals_.leqPageVisible || totals_.totalDuration == 0))
    PageControl->setCurrentWidget(TabSheet1);
}

// A row outside the table is ignored. Te is stored as two-digit text, so 1 and 5 become "01:05",
// the form that the read hook splits again. LEX,T is recalculated before the write, so both cells
// are stored together.
void TTableForm::SetRecordTe(int row, unsigned hours, unsigned minutes) {
  if (row < 0 || row >= int(records_.size()))
    return;
  StoredRecord &r = records_[size_t(row)];
  r.fields[ColTe] = QString::asprintf("%02u:%02u", hours, minutes);
  UpdateRecordLex(r.fields);
  // Remembers whether the window was up to date before its own write. If it was not, the old
  // generation_ is kept, so the change made elsewhere still leads to a refresh at the next append.
  const bool current = generation_ == TableGeneration(*item_);
  // refresh replaces records_, so r must not be used after it.
  if (!UpdateTableRecord(*item_, r)) {
    // The grid shows what the table holds, not a change that was not stored.
    refresh();
    ShowError(this, QStringLiteral("Nie można zapisać zmiany Te w zestawieniu: baza danych "
                                   "zestawień jest niedostępna lub dysk jest pełny."));
    return;
  }
  if (current)
    generation_ = TableGeneration(*item_);
  model_->setRecords(&records_);
  UpdateTotals();
}

// Works on the current row and deletes by the id of its record. The table is read again after a
// failure as well, so the grid shows what the database holds.
void TTableForm::DelRecItemClick() {
  const auto row = currentRow();
  if (!row)
    return;
  if (!DeleteTableRecord(*item_, records_[size_t(*row)].id))
    ShowError(this, QStringLiteral("Nie można usunąć rekordu: baza danych zestawień jest "
                                   "niedostępna lub dysk jest pełny."));
  refresh();
  DelRecItem->setEnabled(currentRow().has_value() || !records_.empty());
  RefreshMainWindow();
}

void TTableForm::FormActivate() {
  DelRecItem->setEnabled(!records_.empty());
}

void TTableForm::RefreshMainWindow() {
  // The slot is called by its name, so renaming it in the main window would not stop the build;
  // the call would just fail at run time.
  if (App().mainWindow)
    QMetaObject::invokeMethod(App().mainWindow, "UpdateCommandStates");
}

// The tabs take the lowest 65 pixels, with a gap of 5 above them. A column of 10 percent in a
// window 435 wide gets (435 - 44) * 10 / 100 = 39 pixels, and none gets less than 20.
void TTableForm::FormResize() {
  const int W = width(), H = height();
  DBGrid->setGeometry(0, 0, W, std::max(0, H - 70));
  PageControl->setGeometry(0, H - 65, W, 65);
  for (int k = 0; k < 10; ++k)
    DBGrid->setColumnWidth(k, std::max(20, (W - 44) * kTableFields[size_t(k)].widthPercent / 100));
}

void TTableForm::resizeEvent(QResizeEvent *event) {
  TMyForm::resizeEvent(event);
  FormResize();
}

void TTableForm::showEvent(QShowEvent *event) {
  TMyForm::showEvent(event);
  FormResize();
  FormActivate();
}

bool TTableForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == DBGrid->viewport()) {
    auto *projForm = qobject_cast<TProjForm *>(App().projectWindow);
    QObject *treeView = projForm ? static_cast<QObject *>(projForm->TreeView) : nullptr;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // The cast also holds for DragEnter, since QDragEnterEvent derives from QDragMoveEvent.
      auto *e = static_cast<QDragMoveEvent *>(event);
      e->setAccepted(treeView && e->source() == treeView);
      if (e->isAccepted())
        e->acceptProposedAction();
      // Returning true keeps the event from the grid, whose own handling could change the answer
      // just given.
      return true;
    }
    case QEvent::Drop: {
      auto *e = static_cast<QDropEvent *>(event);
      if (treeView && e->source() == treeView) {
        e->acceptProposedAction();
        // The dropped node is the current item of the project tree; the data carried by the drag
        // is not read.
        DropNode(ProjectTreeModel::nodeOf(projForm->TreeView->currentIndex()));
      }
      return true;
    }
    default:
      break;
    }
  }
  if (watched == DBGrid && event->type() == QEvent::ContextMenu) {
    // The delete command is brought up to date first, so the menu does not offer it for an empty
    // table.
    FormActivate();
    TabFormMenu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
    return true;
  }
  return TMyForm::eventFilter(watched, event);
}

// Prints the table page by page: headings, the three result lines, the column titles and then the
// rows. margin is a percentage shared by two opposite sides, so H = 2000 and margin = 10 leave 100
// at the top and 100 at the bottom.
void TTableForm::DrawView(QPainter &canvas, int W, int H, int margin, int, bool,
                          QPrinter *printer) {
  QFont font(QStringLiteral("Arial CE"));
  font.setPointSize(std::max(1, H / 400));
  canvas.setFont(font);
  int t = canvas.fontMetrics().height();
  const int M = H * margin / 200;
  const int x0 = W * margin / 200;
  const int U = W - 2 * x0;
  const int linesPerPage = t > 0 ? (H - 2 * M) / t : 0;
  // At least one row per page, so that next advances even when the page is too low for the
  // headings.
  const int rowsPerPage = std::max(1, linesPerPage - 7);
  const std::array<QString, 3> results = TableResultLines(totals_);
  const int pages = TablePageCount(int(records_.size()), rowsPerPage);
  auto text = [&](int x, int y, Qt::Alignment align, const QString &s) {
    const int w = canvas.fontMetrics().horizontalAdvance(s) + 2;
    const int left = (align & Qt::AlignHCenter) ? x - w / 2 : x;
    canvas.drawText(QRect(left, y, w, canvas.fontMetrics().height()), Qt::AlignLeft | Qt::AlignTop,
                    s);
  };
  // Runs on across the pages, so a page continues with the record after the last one printed.
  size_t next = 0;
  for (int page = 1; page <= pages; ++page) {
    // The first page is already open when printing starts, so a new one is needed just from the
    // second on.
    if (page > 1 && printer)
      printer->newPage();
    // The previous page ended in the small font, so the heading font and its line height are set
    // again.
    canvas.setFont(font);
    t = canvas.fontMetrics().height();
    canvas.setPen(Qt::black);
    text(x0, M + t, Qt::AlignLeft, QStringLiteral("Dokument Vel Monitor"));
    text(x0 + U / 2, M + 2 * t, Qt::AlignHCenter, windowTitle());
    text(x0 + U / 2, M + 3 * t, Qt::AlignHCenter, QString::asprintf("Strona: %01li", long(page)));
    for (int i = 0; i < 3; ++i)
      text(x0, M + (5 + i) * t, Qt::AlignLeft, results[size_t(i)]);
    QFont small = font;
    small.setPointSize(std::max(1, H / 500));
    canvas.setFont(small);
    const int rowT = t; // rows keep the spacing of the heading lines
    int x = x0;
    for (int k = 0; k < 10; ++k) {
      text(x, M + 9 * t, Qt::AlignLeft, TableFieldNames()[size_t(k)]);
      // Columns are placed by adding up their shares of the usable width: with U = 1800, a column
      // of 10 percent moves the next one 180 to the right. The rows below use the same sums and so
      // line up with the titles.
      x += U * kTableFields[size_t(k)].widthPercent / 100;
    }
    for (int row = 0; row < rowsPerPage && next < records_.size(); ++row, ++next) {
      x = x0;
      for (int k = 0; k < 10; ++k) {
        text(x, M + 10 * t + row * rowT, Qt::AlignLeft, records_[next].fields[size_t(k)]);
        x += U * kTableFields[size_t(k)].widthPercent / 100;
      }
    }
  }
}
