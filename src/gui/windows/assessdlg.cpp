/*
 * Edits the exposure assessment of one table window's records, shows its result and prints it or
 * saves it as PDF. All parts share settings_: loadWidgets copies it into the widgets, and an edit
 * comes back through taskEdited, the Te handlers or settingsChanged, which recomputes the result
 * at once and starts the timer for saveNow. loading_ must be true while code fills the widgets, or
 * their signals would write half-loaded values back. Tasks and records are matched to list rows by
 * position, so vectors and lists must change together.
 */
#include "gui/windows/assessdlg.h"

#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/vel10mon.h"
#include "gui/windows/tabform.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The combo boxes are filled from these arrays in this order, and settingsChanged turns the row
// back into a value by index. Its clamps stop at 2, so a fourth entry also needs that bound
// raised.
constexpr AssessStrategy kStrategies[] = {AssessStrategy::FullDay, AssessStrategy::Job,
                                          AssessStrategy::Task};
constexpr AssessInstrument kInstruments[] = {AssessInstrument::Class1, AssessInstrument::Class2,
                                             AssessInstrument::Dosimeter};

// Durations are in hours: the arrows move by 0.25, a quarter of an hour, and the finest value,
// 0.01, is 36 seconds. The minimum is 0.01 for a task's time, so an edit cannot make it zero, and
// 0 for the ends of a range.
QDoubleSpinBox *HoursBox(QWidget *parent, double minimum) {
  auto *box = new QDoubleSpinBox(parent);
  box->setLocale(QLocale::c()); // the program writes numbers with '.'
  box->setRange(minimum, 24);
  box->setDecimals(2);
  box->setSingleStep(0.25);
  box->setSuffix(QStringLiteral(" h"));
  return box;
}

QString RecordText(const TableRecord &r) {
  return r[ColName] + QStringLiteral("   ") + r[ColLeq];
}

} // namespace

TAssessDialog::TAssessDialog(TTableForm *table, QWidget *parent) : QDialog(parent), table_(table) {
  setObjectName(QStringLiteral("AssessDialog"));
  // Without a table the caption, records and file name stay empty, and saveNow writes nothing for
  // an empty file name. The records are taken once, here, and before buildWidgets, which makes one
  // row for each of them.
  if (table) {
    caption_ = table->windowTitle();
    records_ = table->records();
    if (TableStruct *item = table->table()) {
      fileName_ = item->fileName();
      tableTe_ = item->exposureTime;
    }
  }
  setWindowTitle(QStringLiteral("Ocena narażenia - ") + caption_);
  // The defaults are used when nothing is loaded. The pruning below does not set dirty_, so it is
  // stored only along with a later edit.
  settings_ = LoadAssessSettings(fileName_).value_or(AssessSettings{});
  // Tasks keep only the records the table still holds.
  for (AssessTaskSettings &t : settings_.tasks)
    t.records.erase(std::remove_if(t.records.begin(), t.records.end(),
                                   [this](const RecordKey &key) {
                                     return std::none_of(records_.begin(), records_.end(),
                                                         [&key](const StoredRecord &r) {
                                                           return KeyOf(r.fields) == key;
                                                         });
                                   }),
                    t.records.end());
  // Each start() in settingsChanged restarts the single shot, so a burst of edits is written once:
  // keys pressed 100 ms apart cause one save, 400 ms after the last.
  saveTimer_ = new QTimer(this);
  saveTimer_->setSingleShot(true);
  saveTimer_->setInterval(400);
  connect(saveTimer_, &QTimer::timeout, this, &TAssessDialog::saveNow);
  // The order matters: loadWidgets fills what buildWidgets made, and recompute reads the current
  // task row and rewrites a column of the records table.
  buildWidgets();
  loadWidgets();
  recompute();
  // When the table window goes, the dialog closes too; the save on closing needs only the file
  // name and settings held here, not the table.
  if (table)
    connect(table, &QObject::destroyed, this, &QWidget::close);
}

TAssessDialog::~TAssessDialog() {
  // No message box from a window that is going away; closing has already reported.
  saveFailureShown_ = true;
  // Writes an edit still waiting for the timer when the dialog is destroyed without being closed,
  // as when its parent is deleted.
  saveNow();
}

void TAssessDialog::buildWidgets() {
  auto *outer = new QVBoxLayout(this);
  auto *splitter = new QSplitter(Qt::Horizontal, this);
  outer->addWidget(splitter, 1);

  auto *left = new QWidget(splitter);
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  auto *form = new QFormLayout;
  StrategyBox = new QComboBox(left);
  for (AssessStrategy s : kStrategies)
    StrategyBox->addItem(StrategyTitle(s));
  InstrumentBox = new QComboBox(left);
  for (AssessInstrument i : kInstruments)
    InstrumentBox->addItem(InstrumentTitle(i));
  LimitsBox = new QComboBox(left);
  for (const LimitSet &s : LimitSets())
    LimitsBox->addItem(QString::fromUtf8(s.title));
  auto *teRow = new QHBoxLayout;
  TeHours = new QSpinBox(left);
  TeHours->setRange(0, 24);
  TeHours->setSuffix(QStringLiteral(" godz."));
  TeMinutes = new QSpinBox(left);
  TeMinutes->setRange(0, 59);
  TeMinutes->setSuffix(QStringLiteral(" min"));
  teRow->addWidget(TeHours);
  teRow->addWidget(TeMinutes);
  teRow->addStretch(1);
  form->addRow(QStringLiteral("&Strategia:"), StrategyBox);
  form->addRow(QStringLiteral("P&rzyrząd:"), InstrumentBox);
  form->addRow(QStringLiteral("&Wartości odniesienia:"), LimitsBox);
  form->addRow(QStringLiteral("&Te (czas narażenia):"), teRow);
  // addRow makes a field its label's buddy only when the field is a widget. This one is a layout,
  // so the buddy is set by hand; without it the label's shortcut would lead nowhere.
  if (auto *label = qobject_cast<QLabel *>(form->labelForField(teRow)))
    label->setBuddy(TeHours);
  leftLayout->addLayout(form);

  Pages = new QTabWidget(left);
  leftLayout->addWidget(Pages, 1);

  // The records and whether each is one of the measurements.
  RecordsView = new QTableWidget(Pages);
  RecordsView->setColumnCount(7);
  RecordsView->setHorizontalHeaderLabels({QStringLiteral("Nazwa"), QStringLiteral("Data/Czas"),
                                          QStringLiteral("Leq"), QStringLiteral("Lpk"),
                                          QStringLiteral("Lmx"), QStringLiteral("LEX,T"),
                                          QStringLiteral("W ocenie")});
  RecordsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RecordsView->setSelectionBehavior(QAbstractItemView::SelectRows);
  RecordsView->verticalHeader()->setVisible(false);
  RecordsView->setRowCount(int(records_.size()));
  // Rows follow records_ in order; recompute relies on this when it overwrites the last column
  // with the texts of RecordUse.
  for (size_t i = 0; i < records_.size(); ++i) {
    const TableRecord &r = records_[i].fields;
    const QString cells[] = {r[ColName],
                             r[ColDateTime],
                             r[ColLeq],
                             r[ColLpk],
                             r[ColLmx],
                             r[ColLex],
                             RecordLevelA(r) ? QStringLiteral("tak") : QStringLiteral("nie")};
    for (int c = 0; c < 7; ++c)
      RecordsView->setItem(int(i), c, new QTableWidgetItem(cells[c]));
  }
  RecordsView->resizeColumnsToContents();
  Pages->addTab(RecordsView, QStringLiteral("Pomiary"));

  TasksPage = new QWidget(Pages);
  auto *tasksLayout = new QHBoxLayout(TasksPage);
  auto *listColumn = new QVBoxLayout;
  TaskList = new QListWidget(TasksPage);
  AddTaskBtn = new QPushButton(QStringLiteral("Dod&aj zadanie"), TasksPage);
  DelTaskBtn = new QPushButton(QStringLiteral("&Usuń zadanie"), TasksPage);
  listColumn->addWidget(new QLabel(QStringLiteral("Zadania:"), TasksPage));
  listColumn->addWidget(TaskList, 1);
  listColumn->addWidget(AddTaskBtn);
  listColumn->addWidget(DelTaskBtn);
  tasksLayout->addLayout(listColumn, 2);
  auto *taskColumn = new QVBoxLayout;
  auto *taskForm = new QFormLayout;
  TaskName = new QLineEdit(TasksPage);
  TaskHours = HoursBox(TasksPage, 0.01);
  TaskRange = new QCheckBox(QStringLiteral("zakr&es czasu trwania"), TasksPage);
  TaskMin = HoursBox(TasksPage, 0);
  TaskMax = HoursBox(TasksPage, 0);
  auto *rangeRow = new QHBoxLayout;
  rangeRow->addWidget(TaskRange);
  rangeRow->addWidget(new QLabel(QStringLiteral("od"), TasksPage));
  rangeRow->addWidget(TaskMin);
  rangeRow->addWidget(new QLabel(QStringLiteral("do"), TasksPage));
  rangeRow->addWidget(TaskMax);
  rangeRow->addStretch(1);
  taskForm->addRow(QStringLiteral("&Nazwa:"), TaskName);
  taskForm->addRow(QStringLiteral("&Czas Tm:"), TaskHours);
  taskForm->addRow(QString(), rangeRow);
  taskColumn->addLayout(taskForm);
  auto *recordsLabel = new QLabel(QStringLiteral("Rekordy (pró&bki) zadania:"), TasksPage);
  taskColumn->addWidget(recordsLabel);
  TaskRecords = new QListWidget(TasksPage);
  recordsLabel->setBuddy(TaskRecords);
  for (const StoredRecord &r : records_) {
    auto *item = new QListWidgetItem(RecordText(r.fields), TaskRecords);
    // A record for which RecordLevelA gives nothing lacks ItemIsEnabled, so it is greyed and the
    // user cannot tick it for a task.
    item->setFlags(RecordLevelA(r.fields) ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable
                                          : Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  taskColumn->addWidget(TaskRecords, 1);
  tasksLayout->addLayout(taskColumn, 3);
  Pages->addTab(TasksPage, QStringLiteral("Zadania"));

  auto *headerPage = new QWidget(Pages);
  auto *headerForm = new QFormLayout(headerPage);
  // The edit is a reference to the member pointer, so the new widget is stored in Company,
  // Workplace and so on; a plain pointer parameter would leave the members unset.
  auto line = [&](QLineEdit *&edit, const QString &label) {
    edit = new QLineEdit(headerPage);
    headerForm->addRow(label, edit);
  };
  line(Company, QStringLiteral("Za&kład:"));
  line(Workplace, QStringLiteral("Stanowisko / &grupa:"));
  line(Workers, QStringLiteral("Prac&ownik(cy):"));
  line(Instrument, QStringLiteral("Przyrząd i wzorcowan&ie:"));
  line(MeasuredBy, QStringLiteral("Po&miary wykonał:"));
  line(Dates, QStringLiteral("Dat&y pomiarów:"));
  Pages->addTab(headerPage, QStringLiteral("Nagłówek raportu"));

  ResultView = new QTextBrowser(splitter);
  ResultView->setObjectName(QStringLiteral("ResultView"));
  ResultView->setOpenLinks(false);
  splitter->addWidget(left);
  splitter->addWidget(ResultView);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({560, 520});

  auto *buttons = new QHBoxLayout;
  PrintBtn = new QPushButton(QStringLiteral("&Drukuj"), this);
  PdfBtn = new QPushButton(QStringLiteral("Zapisz &PDF"), this);
  CloseBtn = new QPushButton(QStringLiteral("&Zamknij"), this);
  CloseBtn->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(PrintBtn);
  buttons->addWidget(PdfBtn);
  buttons->addWidget(CloseBtn);
  outer->addLayout(buttons);
  resize(1100, 720);

  // Signals are connected after the widgets are filled: the first addItem moves a combo box from
  // index -1 to 0, and settingsChanged would then overwrite the loaded settings from half-built
  // controls.
  connect(StrategyBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &TAssessDialog::settingsChanged);
  connect(InstrumentBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &TAssessDialog::settingsChanged);
  connect(LimitsBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &TAssessDialog::settingsChanged);
  // te is in seconds, so 7 h 30 min gives 7 * 3600 + 30 * 60 = 27000. Only an edit of the Te
  // fields writes it; the figure loadWidgets shows is not stored as if it had been typed. It is
  // set before settingsChanged, which recomputes from it and does not read these fields itself.
  connect(TeHours, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
    if (!loading_)
      settings_.te = TeHours->value() * 3600.0 + TeMinutes->value() * 60.0;
    settingsChanged();
  });
  connect(TeMinutes, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
    if (!loading_)
      settings_.te = TeHours->value() * 3600.0 + TeMinutes->value() * 60.0;
    settingsChanged();
  });
  for (QLineEdit *edit : {Company, Workplace, Workers, Instrument, MeasuredBy, Dates})
    connect(edit, &QLineEdit::textChanged, this, &TAssessDialog::settingsChanged);
  connect(TaskList, &QListWidget::currentRowChanged, this, &TAssessDialog::showTask);
  connect(AddTaskBtn, &QPushButton::clicked, this, &TAssessDialog::addTask);
  connect(DelTaskBtn, &QPushButton::clicked, this, &TAssessDialog::deleteTask);
  connect(TaskName, &QLineEdit::textChanged, this, &TAssessDialog::taskEdited);
  for (QDoubleSpinBox *box : {TaskHours, TaskMin, TaskMax})
    connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &TAssessDialog::taskEdited);
  connect(TaskRange, &QCheckBox::toggled, this, &TAssessDialog::taskEdited);
  connect(TaskRecords, &QListWidget::itemChanged, this, &TAssessDialog::taskEdited);
  connect(PrintBtn, &QPushButton::clicked, this, &TAssessDialog::PrintBtnClick);
  connect(PdfBtn, &QPushButton::clicked, this, &TAssessDialog::PdfBtnClick);
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TAssessDialog::loadWidgets() {
  loading_ = true;
  // The position in the array is the combo row. A value not in the array gives 3, which leaves the
  // box without a selection, and the clamp in settingsChanged then reads that as row 0.
  StrategyBox->setCurrentIndex(
      int(std::find(std::begin(kStrategies), std::end(kStrategies), settings_.strategy) -
          std::begin(kStrategies)));
  InstrumentBox->setCurrentIndex(
      int(std::find(std::begin(kInstruments), std::end(kInstruments), settings_.instrument) -
          std::begin(kInstruments)));
  for (int i = 0; i < int(LimitSets().size()); ++i)
    if (settings_.limits == QLatin1String(LimitSets()[size_t(i)].key))
      LimitsBox->setCurrentIndex(i);
  // The time is in seconds and only whole minutes are shown: 27045 gives 27045 / 3600 = 7 h, and
  // the remaining 1845 / 60 = 30 min, with 45 s dropped from the display.
  const long te = std::lround(AssessTe(settings_, FieldsOf(records_), tableTe_));
  TeHours->setValue(int(te / 3600));
  TeMinutes->setValue(int((te % 3600) / 60));
  const ReportHeader &h = settings_.header;
  Company->setText(h.company);
  Workplace->setText(h.workplace);
  Workers->setText(h.workers);
  Instrument->setText(h.instrument);
  MeasuredBy->setText(h.measuredBy);
  Dates->setText(h.dates);
  TaskList->clear();
  for (const AssessTaskSettings &t : settings_.tasks)
    TaskList->addItem(t.name);
  // Cleared before the row is selected, because showTask sets and clears the flag itself and does
  // not restore an earlier value.
  loading_ = false;
  TaskList->setCurrentRow(settings_.tasks.empty() ? -1 : 0);
  // On an empty list setCurrentRow(-1) changes nothing and sends no signal, so showTask is called
  // directly to disable the task fields.
  showTask(TaskList->currentRow());
}

// Takes over the widgets other than Te and the tasks, whose handlers store their values in
// settings_ before they call this.
void TAssessDialog::settingsChanged() {
  if (loading_)
    return;
  settings_.strategy = kStrategies[std::clamp(StrategyBox->currentIndex(), 0, 2)];
  settings_.instrument = kInstruments[std::clamp(InstrumentBox->currentIndex(), 0, 2)];
  // LimitSets() must not be empty: the clamp needs an upper bound of at least 0.
  const int limits = std::clamp(LimitsBox->currentIndex(), 0, int(LimitSets().size()) - 1);
  settings_.limits = QString::fromLatin1(LimitSets()[size_t(limits)].key);
  settings_.header = {Company->text(),    Workplace->text(),  Workers->text(),
                      Instrument->text(), MeasuredBy->text(), Dates->text()};
  dirty_ = true;
  saveTimer_->start();
  recompute();
}

// The Te fields and the tasks page exclude each other: the Task strategy opens the page and locks
// Te, and the other strategies do the reverse. assessment_ is kept for report(), so a change of
// settings_ that skipped this method would print an old result.
void TAssessDialog::recompute() {
  const bool task = settings_.strategy == AssessStrategy::Task;
  Pages->setTabEnabled(Pages->indexOf(TasksPage), task);
  TeHours->setEnabled(!task);
  TeMinutes->setEnabled(!task);
  assessment_ = AssessTable(settings_, records_, tableTe_);
  ResultView->setHtml(AssessResultHtml(assessment_));
  const std::vector<QString> use = RecordUse(settings_, records_);
  for (int row = 0; row < RecordsView->rowCount() && row < int(use.size()); ++row)
    if (QTableWidgetItem *item = RecordsView->item(row, 6))
      item->setText(use[size_t(row)]);
  DelTaskBtn->setEnabled(TaskList->currentRow() >= 0);
}

// Runs from the timer, before printing or PDF export, and on closing; dirty_ lets calls with
// nothing new return at once. Stopping the timer first keeps it from firing again for an edit
// already handled.
void TAssessDialog::saveNow() {
  saveTimer_->stop();
  if (!dirty_ || fileName_.isEmpty())
    return;
  dirty_ = false;
  if (!SaveAssessSettings(fileName_, settings_) && !saveFailureShown_) {
    // Both flags are set before ShowError, because a modal box runs its own event loop and a
    // saveNow arriving during it must not open a second box.
    saveFailureShown_ = true;
    dirty_ = true;
    ShowError(this, QStringLiteral("Nie można zapisać ustawień oceny w bazie danych."));
  }
}

// Fills the task page from one task, or empties and disables it when the index is out of range, as
// with -1 for no selected row.
void TAssessDialog::showTask(int index) {
  const bool valid = index >= 0 && index < int(settings_.tasks.size());
  // Without the flag, setText would run taskEdited at once and copy the previous task's hours,
  // range and ticks, still in the widgets, into this task.
  loading_ = true;
  for (QWidget *w : std::initializer_list<QWidget *>{TaskName, TaskHours, TaskRange, TaskRecords})
    w->setEnabled(valid);
  const AssessTaskSettings none;
  const AssessTaskSettings &t = valid ? settings_.tasks[size_t(index)] : none;
  TaskName->setText(valid ? t.name : QString());
  TaskHours->setValue(t.hours);
  // rangeMin alone tells whether the task has a range. Without one both ends show the task's
  // hours, so a task selected with 2 h offers 2 to 2 when the box is ticked.
  TaskRange->setChecked(t.rangeMin.has_value());
  TaskMin->setValue(t.rangeMin.value_or(t.hours));
  TaskMax->setValue(t.rangeMax.value_or(t.hours));
  TaskMin->setEnabled(valid && t.rangeMin.has_value());
  TaskMax->setEnabled(valid && t.rangeMin.has_value());
  // The list holds the records in table order.
  for (int i = 0; i < TaskRecords->count() && i < int(records_.size()); ++i)
    TaskRecords->item(i)->setCheckState(t.holds(records_[size_t(i)].fields) ? Qt::Checked
                                                                            : Qt::Unchecked);
  loading_ = false;
  DelTaskBtn->setEnabled(valid);
}

// Rereads the whole page into the selected task, so one handler serves all its fields. The list
// row is the index into settings_.tasks.
void TAssessDialog::taskEdited() {
  if (loading_)
    return;
  const int index = TaskList->currentRow();
  if (index < 0 || index >= int(settings_.tasks.size()))
    return;
  AssessTaskSettings &t = settings_.tasks[size_t(index)];
  t.name = TaskName->text();
  t.hours = TaskHours->value();
  TaskMin->setEnabled(TaskRange->isChecked());
  TaskMax->setEnabled(TaskRange->isChecked());
  // Both ends are set or cleared together, since showTask looks only at rangeMin.
  if (TaskRange->isChecked()) {
    t.rangeMin = TaskMin->value();
    t.rangeMax = TaskMax->value();
  } else {
    t.rangeMin.reset();
    t.rangeMax.reset();
  }
  // Rebuilt from the ticks in table order, so an unticked record drops out and repeated edits do
  // not pile up keys.
  t.records.clear();
  for (int i = 0; i < TaskRecords->count() && i < int(records_.size()); ++i)
    if (TaskRecords->item(i)->checkState() == Qt::Checked)
      t.records.push_back(KeyOf(records_[size_t(i)].fields));
  if (QListWidgetItem *item = TaskList->item(index))
    item->setText(t.name);
  settingsChanged();
}

void TAssessDialog::addTask() {
  AssessTaskSettings t;
  // The number is the new count: with two tasks the next is "Zadanie 3". A name can repeat after a
  // deletion, which does no harm to the lookup here, as it goes by row.
  t.name = QStringLiteral("Zadanie %1").arg(settings_.tasks.size() + 1);
  // The task is stored before its row is selected, because the selection runs showTask, which
  // looks it up by that row.
  settings_.tasks.push_back(t);
  loading_ = true;
  TaskList->addItem(t.name);
  loading_ = false;
  TaskList->setCurrentRow(TaskList->count() - 1);
  TaskName->setFocus();
  TaskName->selectAll();
  settingsChanged();
}

void TAssessDialog::deleteTask() {
  const int index = TaskList->currentRow();
  if (index < 0 || index >= int(settings_.tasks.size()))
    return;
  settings_.tasks.erase(settings_.tasks.begin() + index);
  // takeItem gives up ownership, so the item is deleted here. The current row can change during
  // the removal, while rows still have their old numbers, so showTask runs again with the final
  // row; -1 empties the page.
  delete TaskList->takeItem(index);
  showTask(TaskList->currentRow());
  settingsChanged();
}

// assessment_ is the result the last recompute displayed, and the use texts are worked out again
// from the same settings and records, so the report agrees with the screen.
AssessReport TAssessDialog::report() const {
  AssessReport r;
  r.caption = caption_;
  r.header = settings_.header;
  r.records = FieldsOf(records_);
  r.use = RecordUse(settings_, records_);
  r.assessment = assessment_;
  r.table = table_;
  return r;
}

bool TAssessDialog::SavePdf(const QString &path) {
  QPrinter printer(QPrinter::HighResolution);
  SetUpReportPrinter(printer);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  if (!PaintAssessReport(printer, report())) {
    ShowError(this, QStringLiteral("Nie można zapisać pliku ") + QDir::toNativeSeparators(path) +
                        QStringLiteral("."));
    return false;
  }
  return true;
}

void TAssessDialog::PrintBtnClick() {
  saveNow();
  QPrinter printer(QPrinter::HighResolution);
  SetUpReportPrinter(printer);
  if (!ExecPrintDialog(printer, this))
    return;
  if (!PaintAssessReport(printer, report()))
    ShowError(this, QStringLiteral("Nie można wydrukować raportu."));
}

void TAssessDialog::PdfBtnClick() {
  saveNow();
  QFileDialog dialog(this, QStringLiteral("Zapisz raport oceny"));
  dialog.setObjectName(QStringLiteral("AssessPdfDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("Dokument PDF (*.pdf)"));
  dialog.setDefaultSuffix(QStringLiteral("pdf"));
  if (!App().projectPath.isEmpty())
    dialog.setDirectory(QFileInfo(App().projectPath).absolutePath());
  QString proposed = ProposedExportName(caption_.isEmpty() ? QStringLiteral("ocena") : caption_);
  // Only the three letters of the extension go and the dot stays: "hala.txt" becomes "hala." and
  // then "hala.pdf".
  proposed.chop(3); // "txt"
  dialog.selectFile(proposed + QStringLiteral("pdf"));
  const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // A native file dialog can change the working directory of the process, so it is put back
  // whether or not a file was chosen. selectedFiles gives absolute paths, so the save below is not
  // affected.
  QDir::setCurrent(App().startDirectory);
  if (accepted)
    SavePdf(dialog.selectedFiles().first());
}

// Saves before the base handler, which rejects a visible dialog and so reaches done(); the save
// there then finds dirty_ already cleared.
void TAssessDialog::closeEvent(QCloseEvent *event) {
  saveNow();
  QDialog::closeEvent(event);
}

// Accept and reject both end here, so the close button and Escape save pending edits without
// waiting for the timer.
void TAssessDialog::done(int result) {
  saveNow();
  QDialog::done(result);
}

// Returns null without a table. Otherwise it returns at once with the dialog open; the dialog
// frees itself when closed, so the caller must not delete it or use the pointer after that.
TAssessDialog *OpenAssessDialog(TTableForm *table, QWidget *parent) {
  if (!table)
    return nullptr;
  auto *dialog = new TAssessDialog(table, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
  return dialog;
}
