#pragma once
// "Ocena narażenia": the noise exposure assessment of a table window's records, with its
// settings (kept with the table), the result with its uncertainty budget, the advisories,
// the verdicts, and the printed or PDF report.

#include "gui/windows/assessreport_gui.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTextBrowser;
class QTimer;
class TTableForm;

class TAssessDialog : public QDialog {
  Q_OBJECT
public:
  TAssessDialog(TTableForm *table, QWidget *parent = nullptr);
  ~TAssessDialog() override;

  const AssessSettings &settings() const { return settings_; }
  const Assessment &assessment() const { return assessment_; }
  AssessReport report() const;

  QComboBox *StrategyBox = nullptr;
  QComboBox *InstrumentBox = nullptr;
  QComboBox *LimitsBox = nullptr;
  QSpinBox *TeHours = nullptr;
  QSpinBox *TeMinutes = nullptr;
  QTabWidget *Pages = nullptr;
  QTableWidget *RecordsView = nullptr;
  QWidget *TasksPage = nullptr;
  QListWidget *TaskList = nullptr;
  QPushButton *AddTaskBtn = nullptr;
  QPushButton *DelTaskBtn = nullptr;
  QLineEdit *TaskName = nullptr;
  QDoubleSpinBox *TaskHours = nullptr;
  QCheckBox *TaskRange = nullptr;
  QDoubleSpinBox *TaskMin = nullptr;
  QDoubleSpinBox *TaskMax = nullptr;
  QListWidget *TaskRecords = nullptr;
  QLineEdit *Company = nullptr;
  QLineEdit *Workplace = nullptr;
  QLineEdit *Workers = nullptr;
  QLineEdit *Instrument = nullptr;
  QLineEdit *MeasuredBy = nullptr;
  QLineEdit *Dates = nullptr;
  QTextBrowser *ResultView = nullptr;
  QPushButton *PrintBtn = nullptr;
  QPushButton *PdfBtn = nullptr;
  QPushButton *CloseBtn = nullptr;

  // Writes the report to a PDF file; false (after a message) when it cannot be written.
  bool SavePdf(const QString &path);

protected:
  void closeEvent(QCloseEvent *event) override;
  void done(int result) override;

private:
  void buildWidgets();
  void loadWidgets();
  void settingsChanged();
  void recompute();
  void saveNow();
  void showTask(int index);
  void taskEdited();
  void addTask();
  void deleteTask();
  void PrintBtnClick();
  void PdfBtnClick();

  QPointer<TTableForm> table_;
  QString fileName_;
  QString caption_;
  double tableTe_ = 28800;
  std::vector<StoredRecord> records_;
  AssessSettings settings_;
  Assessment assessment_;
  QTimer *saveTimer_ = nullptr;
  bool loading_ = false;
  bool dirty_ = false;
  bool saveFailureShown_ = false;
};

// Opens the assessment of a table window, modal over the program.
TAssessDialog *OpenAssessDialog(TTableForm *table, QWidget *parent);
