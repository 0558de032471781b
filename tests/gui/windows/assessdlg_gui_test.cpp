/*
 * Drives the noise assessment dialog through the real main window with mouse clicks and key
 * presses, then checks what it computes, shows, stores and prints. A fixture writes six dosimeter
 * records into a temporary project, drops them into a table and recomputes the command states, so
 * a test can start by opening the dialog from the toolbar. The expected figures trace back to the
 * six levels of that generated data file. Tests share the global application state, so the fixture
 * closes the project and database after each one.
 */
#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/meter/modalhelper.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/viewfactory.h"
#include "gui/windows/assessdlg.h"
#include "gui/windows/tabform.h"
#include "support/testutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The standard's job-based example as six days of a dosimeter's totals.
QByteArray ExampleDataFile() {
  // The energy mean of these levels is 88.44 dB. Over Te = 7.5 h of an 8 h day, 10*log10(7.5/8) =
  // -0.28 brings it to 88.16, shown as 88.2. Changing a level changes the figures expected in the
  // tests below.
  const double levels[] = {88.1, 86.1, 89.7, 86.5, 91.1, 86.7};
  QByteArray out;
  for (int i = 0; i < 6; ++i) {
    // With i = 4 the record is number 05, dated 24.05.17, with LAeq 91.1 and LCpk 129; the report
    // test looks for that record. The literal 0 before the number limits the scheme to nine
    // records.
    const QList<QByteArray> lines = {"-->Nr:0" + QByteArray::number(i + 1),
                                     "24.05." + QByteArray::number(13 + i) + " 07:00 10-140dB A",
                                     "07h30m00s",
                                     "08h00m00s",
                                     "LCpk  " + QByteArray::number(125 + i, 'f', 6),
                                     "LAeq  " + QByteArray::number(levels[i], 'f', 6),
                                     "LAFmx " + QByteArray::number(100 + i, 'f', 6),
                                     "LAFmn 60.000000",
                                     "LAE   125.000000",
                                     "LEX,T " + QByteArray::number(levels[i], 'f', 6)};
    for (const QByteArray &l : lines)
      out += l + "\r\n";
  }
  return out;
}

// Finds the dialog by type among the top-level windows, as the commands that open it hand back no
// pointer. A closed dialog that still exists is hidden and is passed over, so nullptr means none
// is showing.
TAssessDialog *OpenDialog() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *d = qobject_cast<TAssessDialog *>(w); d && d->isVisible())
      return d;
  return nullptr;
}

// Members are destroyed in reverse order of declaration, so the temporary folder goes after the
// main window and the restored application state that may still refer to it.
class AssessWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
    InstallViewFactory();
    main = std::make_unique<TMainForm1>();
    main->resize(1280, 900);
    main->show();
    // Later steps click at positions taken from widget geometry and send keys to focused fields,
    // so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    projectPath = dir.filePath("budowa.prj");
    const QString data = dir.filePath("tydzien.txt");
    ASSERT_TRUE(testutil::writeFile(data, ExampleDataFile()));
    main->OpenProject(projectPath);
    main->OpenDataFile(data);
    main->AddTabItemClick();
    ASSERT_NE(tableForm(), nullptr);
    // The drop itself is the table window's own test; here the records just go in.
    ASSERT_EQ(tableForm()->DropNode(App().tree.topLevel.at(1)->child(1)), 6);
    // Recomputes the enabled states now that the table holds six records; openFromToolbar expects
    // the button to be enabled.
    main->UpdateCommandStates();
  }
  // Runs from the inside out: a modal dialog left open by a test, then the project, the window,
  // and last the database, so the next test starts with nothing open.
  void TearDown() override {
    if (TAssessDialog *d = OpenDialog())
      d->close();
    main->CloseProject();
    main.reset();
    CloseNadirDatabase();
  }

  // Sub-windows are listed in creation order, so with two tables open this returns the older one,
  // and nullptr when there is none.
  TTableForm *tableForm() const {
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
      if (auto *form = qobject_cast<TTableForm *>(sub->widget()))
        return form;
    return nullptr;
  }

  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  // The caller must check the result for nullptr.
  TAssessDialog *openFromToolbar() {
    QToolButton *button = main->buttonOf(main->AssessBtn);
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    TAssessDialog *d = OpenDialog();
    if (d)
      EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
    return d;
  }

  // Picks a combo box entry with the keyboard, after its label's shortcut.
  static void choose(QWidget *dialog, char shortcut, QComboBox *box, int index) {
    // Qt's key codes for letters equal their upper-case ASCII values, so the shortcut must be
    // passed as a capital, such as 'S'.
    QTest::keyClick(dialog, Qt::Key(shortcut), Qt::AltModifier);
    EXPECT_TRUE(box->hasFocus());
    // Home selects entry 0 whatever was chosen before, and each Down moves one further, so index 2
    // takes Home and two presses.
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
      QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->currentIndex(), index);
  }
  // Types text as key presses, Polish letters included.
  static void typeText(QWidget *field, const QString &text) {
    // The character travels as the event's text with no key code, since letters such as "ś" have
    // no Latin-1 value for QTest's key lookup.
    for (QChar c : text)
      QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  // Ctrl+A selects the old content, so the first typed character replaces it.
  static void typeInto(QWidget *field, const QString &text) {
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    typeText(field, text);
  }
  // A title that is missing, or a tab that is disabled, leaves the current page as it was, and the
  // final check reports it.
  static void showPage(QTabWidget *pages, const QString &title) {
    for (int i = 0; i < pages->count(); ++i)
      if (pages->tabText(i) == title)
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                          pages->tabBar()->tabRect(i).center());
    ASSERT_EQ(pages->tabText(pages->currentIndex()), title);
  }
  // The worked example's settings: job strategy, dosimeter, Te 07:30.
  static void enterExample(TAssessDialog *d) {
    choose(d, 'S', d->StrategyBox, 1);
    QTest::keyClick(d, Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(d->TeHours->hasFocus());
    QTest::keyClick(d->TeHours, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(d->TeHours, "7");
    QTest::keyClick(d->TeHours, Qt::Key_Tab);
    ASSERT_TRUE(d->TeMinutes->hasFocus());
    QTest::keyClick(d->TeMinutes, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(d->TeMinutes, "30");
  }

  QTemporaryDir dir;
  ScopedAppState state;
  std::unique_ptr<TMainForm1> main;
  QString projectPath;
};

} // namespace

TEST_F(AssessWindowTest, CommandsOpenTheWindowOnTheActiveTable) {
  EXPECT_TRUE(main->AssessItem->isEnabled());
  // Pins the button's exact place in the toolbar, so adding or resizing buttons before it means
  // updating these numbers.
  EXPECT_EQ(main->buttonOf(main->AssessBtn)->geometry(), QRect(438, 2, 25, 25));

  // The table's pop-up menu.
  QTableView *grid = tableForm()->DBGrid;
  const QPoint at = grid->viewport()->rect().center();
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
  QApplication::sendEvent(grid, &menuEvent);
  // The checks run after sendEvent returns, so the menu must open without an event loop of its
  // own.
  auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->actions().contains(main->AssessItem));
  QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(main->AssessItem).center());
  TAssessDialog *d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Ocena narażenia - ") + tableForm()->windowTitle());
  // The dialog is modal, yet the click that opened it has already returned; it must not be run
  // with a blocking exec, or these lines would wait for it to close.
  EXPECT_TRUE(d->isModal());
  QTest::mouseClick(d->CloseBtn, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(OpenDialog(), nullptr);

  // The Widok menu.
  main->menuBar()->setActiveAction(main->ViewMenu->menuAction());
  // The click position comes from actionGeometry, so the menu has to be showing before it is used.
  ASSERT_TRUE(main->ViewMenu->isVisible());
  QTest::mouseClick(main->ViewMenu, Qt::LeftButton, {},
                    main->ViewMenu->actionGeometry(main->AssessItem).center());
  d = OpenDialog();
  ASSERT_NE(d, nullptr);
  QTest::keyClick(d, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(OpenDialog(), nullptr);

  // The toolbar button, enabled only while the table has records.
  ASSERT_NE(openFromToolbar(), nullptr);
  OpenDialog()->close();
  main->AddTabItemClick();
  main->UpdateCommandStates();
  // The new table is active and empty: the menu item stays enabled while the toolbar button goes
  // off.
  EXPECT_TRUE(main->AssessItem->isEnabled());
  EXPECT_FALSE(main->AssessBtn->isEnabled());
}

TEST_F(AssessWindowTest, WorkedExampleAsTheWindowShowsIt) {
  TAssessDialog *d = openFromToolbar();
  ASSERT_NE(d, nullptr);
  // A fresh table: full-day strategy, dosimeter, Polish limits, the records' Te.
  EXPECT_EQ(d->StrategyBox->currentText(), "Pomiary całodzienne");
  EXPECT_EQ(d->InstrumentBox->currentText(), "Indywidualny miernik ekspozycji na hałas (dozymetr)");
  EXPECT_EQ(d->TeHours->value(), 8);
  enterExample(d);

  const ExposureResult &e = d->assessment().exposure;
  ASSERT_TRUE(e.ok()) << e.error.toStdString();
  EXPECT_EQ(e.strategy, AssessStrategy::Job);
  EXPECT_EQ(e.te, 27000);
  // In plain text each table cell lands on its own line, so "label\nvalue" ties a figure to its
  // label. The rounded figures would add up to 88.2 + 3.8 = 92.0, so 91.9 proves that rounding
  // comes last.
  const QString shown = d->ResultView->toPlainText();
  // The figures at one decimal; LEX,8h + U comes from the unrounded values.
  for (const char *text :
       {"LEX,8h = 88.2 dB   U = 3.8 dB", "Liczba pomiarów N\n6", "Lp,A,eqTe\n88.4 dB",
        "Te (efektywny czas dnia pracy)\n07:30", "u1 (odchylenie standardowe wyników)\n2.0 dB",
        "c1u1 (niepewność z próbkowania)\n1.4 dB", "u (niepewność złożona)\n2.3 dB",
        "LEX,8h + U\n91.9 dB", "NDN LEX,8h\n85.0\n88.2\ntak\ntak", "Rozrzut wyników"})
    EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text << "\n" << shown.toStdString();
  // Tasks belong to the task-based strategy, so their page is disabled under the job-based one.
  EXPECT_FALSE(d->Pages->isTabEnabled(d->Pages->indexOf(d->TasksPage)));

  // The other instrument and limit set change the budget and the verdicts at once.
  choose(d, 'R', d->InstrumentBox, 0);
  // Reads the assessment again after the choice; no button has to be pressed for a recalculation.
  EXPECT_DOUBLE_EQ(d->assessment().exposure.u2, 0.7);
  choose(d, 'W', d->LimitsBox, 1);
  EXPECT_TRUE(d->ResultView->toPlainText().contains("Wartość dopuszczalna ekspozycji LEX,8h"));
  EXPECT_TRUE(d->ResultView->toPlainText().contains("bez ochronników"));
}

TEST_F(AssessWindowTest, SettingsComeBackWhenTheProjectIsOpenedAgain) {
  TAssessDialog *d = openFromToolbar();
  ASSERT_NE(d, nullptr);
  enterExample(d);
  choose(d, 'W', d->LimitsBox, 1);
  showPage(d->Pages, "Nagłówek raportu");
  typeInto(d->Company, "Zakład Ślusarski Sp. z o.o.");
  typeInto(d->Workers, "Jan Kowalski");
  QTest::mouseClick(d->CloseBtn, Qt::LeftButton);
  QApplication::processEvents();

  // Copied before the project closes, to prove later that the same table was reopened.
  const QString name = App().tableList.entries.at(0)->name;
  main->CloseProject();
  // With project and database both closed, the settings have to come back from what was stored on
  // disk.
  CloseNadirDatabase();
  main->OpenProject(projectPath);
  TProjForm *project = main->projectWindow();
  ASSERT_NE(project, nullptr);
  project->selectNode(App().tree.topLevel.at(0)->child(0));
  main->ViewItemClick();
  ASSERT_NE(tableForm(), nullptr);
  EXPECT_EQ(tableForm()->table()->fileName(), name);
  // The toolbar acts on the active table, so its sub-window is activated before the command states
  // are recomputed.
  main->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(tableForm()->parentWidget()));
  main->UpdateCommandStates();

  d = openFromToolbar();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->StrategyBox->currentIndex(), 1);
  EXPECT_EQ(d->LimitsBox->currentIndex(), 1);
  EXPECT_EQ(d->TeHours->value(), 7);
  EXPECT_EQ(d->TeMinutes->value(), 30);
  EXPECT_EQ(d->Company->text(), "Zakład Ślusarski Sp. z o.o.");
  EXPECT_EQ(d->Workers->text(), "Jan Kowalski");
  // The level is calculated afresh from the restored settings and records, which shows that both
  // came back.
  EXPECT_EQ(AssessLevelText(d->assessment().exposure.lex8h), "88.2");
}

TEST_F(AssessWindowTest, TasksAreBuiltFromTheRecords) {
  TAssessDialog *d = openFromToolbar();
  ASSERT_NE(d, nullptr);
  choose(d, 'S', d->StrategyBox, 2);
  EXPECT_TRUE(d->ResultView->toPlainText().contains("Nie określono żadnego zadania."));
  showPage(d->Pages, "Zadania");

  // "Cięcie": 6 h (5.5 .. 6.5 h) sampled by the first three days; "Przerwa": 2 h, one sample.
  auto addTask = [&](const QString &name, const QString &hours, std::vector<int> rows) {
    QTest::mouseClick(d->AddTaskBtn, Qt::LeftButton);
    ASSERT_TRUE(d->TaskName->hasFocus());
    typeText(d->TaskName, name);
    typeInto(d->TaskHours, hours);
    for (int row : rows) {
      QListWidgetItem *item = d->TaskRecords->item(row);
      QTest::mouseClick(d->TaskRecords->viewport(), Qt::LeftButton, {},
                        d->TaskRecords->visualItemRect(item).center());
      QTest::keyClick(d->TaskRecords, Qt::Key_Space);
      EXPECT_EQ(item->checkState(), Qt::Checked) << row;
    }
  };
  addTask("Cięcie", "6", {0, 1, 2});
  // The range fields edit the task just added, so the range is entered before "Przerwa" is
  // created.
  QTest::mouseClick(d->TaskRange, Qt::LeftButton);
  typeInto(d->TaskMin, "5.5");
  typeInto(d->TaskMax, "6.5");
  addTask("Przerwa", "2", {3});

  const ExposureResult &e = d->assessment().exposure;
  ASSERT_TRUE(e.ok()) << e.error.toStdString();
  ASSERT_EQ(e.tasks.size(), 2u);
  EXPECT_EQ(e.tasks[0].name, "Cięcie");
  EXPECT_EQ(e.tasks[0].samples, 3);
  EXPECT_EQ(e.tasks[0].rangeMin, 5.5);
  EXPECT_EQ(e.tasks[0].rangeMax, 6.5);
  // Half the width of the duration range: (6.5 - 5.5) / 2 = 0.5 h.
  EXPECT_DOUBLE_EQ(e.tasks[0].u1b, 0.5);
  EXPECT_EQ(e.tasks[1].samples, 1);
  EXPECT_DOUBLE_EQ(e.tasks[1].hours, 2);
  // A single sample has no spread to estimate, so its sampling uncertainty is 0, and the window
  // adds a note about it.
  EXPECT_DOUBLE_EQ(e.tasks[1].u1a, 0);
  // Each task's level is weighted by its share of 8 h, then the two are summed as energies. For
  // "Przerwa" that is 86.5 - 6.02 = 80.48 dB.
  const double lex1 = e.tasks[0].lpAeqT + 10 * std::log10(6.0 / 8);
  const double lex2 = 86.5 + 10 * std::log10(2.0 / 8);
  EXPECT_NEAR(e.lex8h, 10 * std::log10(std::pow(10, lex1 / 10) + std::pow(10, lex2 / 10)), 1e-9);
  const QString shown = d->ResultView->toPlainText();
  EXPECT_TRUE(shown.contains("Cięcie")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("Zadanie „Przerwa”: jedna próbka")) << shown.toStdString();
  // Column 6 names the task that uses the record; the fifth record belongs to none and shows
  // "nie".
  EXPECT_EQ(d->RecordsView->item(0, 6)->text(), "Cięcie");
  EXPECT_EQ(d->RecordsView->item(3, 6)->text(), "Przerwa");
  EXPECT_EQ(d->RecordsView->item(4, 6)->text(), "nie");

  // Deleting a task takes it out of the result; the rest survives a reopening.
  QTest::mouseClick(d->DelTaskBtn, Qt::LeftButton);
  // The task added last was still selected, so Delete removes "Przerwa" and leaves "Cięcie".
  ASSERT_EQ(d->assessment().exposure.tasks.size(), 1u);
  d->close();
  QApplication::processEvents();
  d = openFromToolbar();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->TaskList->count(), 1);
  EXPECT_EQ(d->TaskList->item(0)->text(), "Cięcie");
  EXPECT_TRUE(d->TaskRange->isChecked());
  EXPECT_EQ(d->TaskRecords->item(2)->checkState(), Qt::Checked);
  // The fourth record was ticked for the deleted task, so it must not appear ticked under the
  // remaining one.
  EXPECT_EQ(d->TaskRecords->item(3)->checkState(), Qt::Unchecked);
}

TEST_F(AssessWindowTest, ReportPdfHoldsTheFigures) {
  const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
  const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
  if (pdftotext.isEmpty()) {
    // On a CI machine a missing tool fails the test instead of skipping it, so the report check
    // cannot drop out unnoticed.
    ASSERT_FALSE(ci) << "pdftotext (poppler-utils) is needed to read the report";
    GTEST_SKIP() << "pdftotext is not installed";
  }
  TAssessDialog *d = openFromToolbar();
  ASSERT_NE(d, nullptr);
  enterExample(d);
  showPage(d->Pages, "Nagłówek raportu");
  typeInto(d->Company, "Zakład Ślusarski");
  typeInto(d->Workplace, "Hala 2, spawacze");
  typeInto(d->MeasuredBy, "A. Nowak");

  const QString pdf = dir.filePath("raport.pdf");
  // The click blocks while the file dialog is open, so the second callback fills in and accepts
  // the dialog from inside that wait.
  modal::WhileModal([&] { QTest::mouseClick(d->PdfBtn, Qt::LeftButton); },
                    [&](QWidget *w) {
                      auto *files = qobject_cast<QFileDialog *>(w);
                      ASSERT_NE(files, nullptr);
                      EXPECT_EQ(files->directory().absolutePath(),
                                QFileInfo(projectPath).absolutePath());
                      // This is the object name inside Qt's own file dialog; a native system
                      // dialog would have no such child.
                      auto *name = files->findChild<QLineEdit *>("fileNameEdit");
                      ASSERT_NE(name, nullptr);
                      // Typed text would open the name completer's list.
                      name->setText(pdf);
                      QTest::keyClick(name, Qt::Key_Return);
                    });
  ASSERT_TRUE(QFile::exists(pdf));

  QProcess p;
  // "-layout" keeps the text of one row together, and "-" sends the result to standard output.
  p.start(pdftotext, {"-layout", pdf, "-"});
  ASSERT_TRUE(p.waitForFinished(20000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  // The 5.0 dB spread is the highest level less the lowest, 91.1 - 86.1.
  for (const char *part :
       {"Ocena narażenia na hałas", "Zakład Ślusarski", "Hala 2, spawacze", "A. Nowak",
        "2024-05-17 Numer pomiaru: 5", "91.1 (A)", "Pomiary oparte na stanowisku pracy", "88.4 dB",
        "07:30", "88.2 dB", "3.8 dB", "91.9 dB", "NDN LEX,8h", "Wartość progowa LCpeak",
        "Rozrzut wyników pomiarów wynosi 5.0 dB", "Dz.U. 2018 poz. 1286", "Wykres dla Leq",
        "Strona 1 z"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();

  // A file that cannot be written gets a message and nothing else.
  modal::MessageRecorder messages;
  // The recorder has to exist before the call, to catch the message for the check on its caption.
  EXPECT_FALSE(d->SavePdf(dir.filePath("no/such/folder/raport.pdf")));
  EXPECT_EQ(messages.last.caption, "Błąd");
}
