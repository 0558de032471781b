/*
 * Runs the main window: it builds the menus, toolbar and popups, hosts the data windows in an MDI
 * area and polls the meters by timer. Rules that need no widgets stand first as free functions.
 * UpdateCommandStates collects a CommandContext from the active window and applies the computed
 * states by object name, so the names given to actions tie the rules to the commands. The first
 * show reads the stored project path, loads that project after a paint and then opens the start
 * files. Closing saves the project and stores its path for the next start.
 */
#include "gui/shell/mainform.h"

#include "core/items/appstate.h"
#include "core/meter/usb11port.h"
#include "core/meter/usbport.h"
#include "gui/meter/expl11dlg.h"
#include "gui/project/projform.h"
#include "gui/shell/desktopcmds.h"
#include "gui/shell/helpwindow.h"
#include "gui/shell/icons.h"
#include "gui/windows/statdlg.h"
#include "gui/windows/tabdlg.h"
#include "gui/windows/tabform.h"
#include "gui/windows/tedlg.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// Null before a main window is made and after it is destroyed, so callers of MainForm() outside
// the window's life get null.
TMainForm1 *g_mainForm = nullptr;
constexpr int kSpeedPanelHeight = 30;
} // namespace

TMainForm1 *MainForm() {
  return g_mainForm;
}

// ---- rules without widgets ----

QMap<QString, bool> ComputeCommandStates(const CommandContext &c) {
  const bool p = c.projectOpen;
  const int n = c.childCount;
  const QString &a = c.activeClass;
  const bool hist = a == u"THistForm";
  const bool table = a == u"TTableForm";
  const bool summ = a == u"TSummForm";
  // The keys are the object names given in makeAction and makeButton. A command missing here, such
  // as ProjectOpenItem or FileExitItem, is left untouched by UpdateCommandStates and so stays
  // enabled.
  QMap<QString, bool> s;
  for (const char *name : {"FileOpenItem", "O1", "FileConfigItem", "ConfigBtn"})
    s[QString::fromLatin1(name)] = p || n > 0;
  // Stricter than its menu item: FileOpenItem is also satisfied by an open project, while this
  // button needs at least one sub-window.
  s[QStringLiteral("OpenBtn")] = n > 0;
  for (const char *name :
       {"ProjectCloseItem", "FileCloseItem", "FileNewItem", "SaveBtn", "WindowCascadeItem",
        "WindowTileItem", "WindowArrangeItem", "WindowMinimizeItem"})
    s[QString::fromLatin1(name)] = n > 0;
  s[QStringLiteral("AddTabBtn")] = !a.isEmpty();
  // The level counts from 0, so the deepest one is kZoomLevels - 1 and zooming in ends there.
  for (const char *name : {"ZoomInItem", "ZoomInBtn"})
    s[QString::fromLatin1(name)] = hist && c.zoomLevel < kZoomLevels - 1;
  // Level 0 is the whole history, so at that level there is nothing to go back to.
  for (const char *name : {"ZoomOutItem", "ZoomOutBtn", "NoZoomItem", "NoZoomBtn"})
    s[QString::fromLatin1(name)] = hist && c.zoomLevel != 0;
  for (const char *name :
       {"CursAdjustItem", "CumItem", "LevItem", "CumBtn", "LevBtn", "CutItem", "CutBtn"})
    s[QString::fromLatin1(name)] = hist;
  // The menu item needs just an active table window, while the button also needs a record in it.
  // With an empty table the item is enabled and the button is not; AssessItem and AssessBtn below
  // differ in the same way.
  s[QStringLiteral("TabGraphItem")] = table;
  s[QStringLiteral("TabGraphBtn")] = table && c.tableRecordCount > 0;
  for (const char *name : {"TeItem", "TeBtn", "PrintItem", "PrintBtn"})
    s[QString::fromLatin1(name)] = hist || table;
  s[QStringLiteral("CopyItem")] = summ;
  s[QStringLiteral("AssessItem")] = table;
  s[QStringLiteral("AssessBtn")] = table && c.tableRecordCount > 0;
  return s;
}

// A hint may hold two texts, "short|long". Without a bar the whole hint serves as both. With the
// bar at the end, as in "Drukuj|", the long part is empty, which is why the toolbar buttons have
// no status bar text.
QString LongHint(const QString &hint) {
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.mid(bar + 1);
}

QString ShortHint(const QString &hint) {
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.left(bar);
}

QString ConfigFilePath(const QString &startDirectory) {
  return startDirectory + QDir::separator() + QStringLiteral("VEL10MON.CFG");
}

// Gives the project path left by WriteConfigFile. The result is nullopt when the file cannot be
// opened or is not a regular file, and showEvent takes that as "no project to reopen".
std::optional<QString> ReadConfigFile(const QString &startDirectory) {
  // Opened without waiting, and read only when it is a regular file: a FIFO in its place
  // would hold the program at start-up.
  const int fd = ::open(QFile::encodeName(ConfigFilePath(startDirectory)).constData(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return std::nullopt;
  struct stat st {};
  QFile file;
  // The type is tested on the open descriptor, so the file tested is the very file that is read.
  // On success the QFile owns the descriptor and closes it when it goes out of scope; on failure
  // nobody owns it, so it is closed by hand.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  return QFile::decodeName(file.read(256));
}

// Encodes the path as a file name, the counterpart of decodeName in ReadConfigFile; the two must
// change together or paths with Polish letters would come back altered.
void WriteConfigFile(const QString &startDirectory, const QString &projectPath) {
  WriteFileAtomically(ConfigFilePath(startDirectory), QFile::encodeName(projectPath));
}

// Once the file is gone ReadConfigFile gives nullopt, so the next start opens no project.
void DeleteConfigFile(const QString &startDirectory) {
  QFile::remove(ConfigFilePath(startDirectory));
}

// Gives the class name without its namespace, so a name like "gui::THistForm" would become
// "THistForm", the form that ComputeCommandStates compares with. A null form gives an empty
// string, which stands there for no active window. Renaming a form class therefore also means
// changing those comparisons.
QString FormClassName(const QObject *form) {
  if (!form)
    return QString();
  QString name = QString::fromLatin1(form->metaObject()->className());
  const qsizetype colon = name.lastIndexOf(QStringLiteral("::"));
  return colon < 0 ? name : name.mid(colon + 2);
}

// ---- construction ----

TMainForm1::TMainForm1(QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm1"));
  setWindowTitle(QStringLiteral("Vel Monitor"));
  setWindowIcon(AppIcon());
  if (!g_mainForm)
    g_mainForm = this;
  // A window made later takes over this pointer, while g_mainForm stays with the first one. The
  // destructor clears each of them only if it still points at this window.
  App().mainWindow = this;

  auto *central = new QWidget(this);
  auto *layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  SpeedPanel = new QWidget(central);
  SpeedPanel->setObjectName(QStringLiteral("SpeedPanel"));
  SpeedPanel->setFixedHeight(kSpeedPanelHeight);
  MdiArea = new QMdiArea(central);
  MdiArea->setObjectName(QStringLiteral("MdiArea"));
  MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(SpeedPanel);
  layout->addWidget(MdiArea, 1);
  setCentralWidget(central);
  StatusBar = statusBar();
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(true);

  // The order matters: buildPopups puts HistExportItem and PictureExportItem, made by buildMenus,
  // into its own menu. All the actions must exist before the first UpdateCommandStates, which uses
  // PrintItem and the export items without a null check.
  buildMenus();
  buildPopups();
  buildToolbar();

  // The long-lived dialogs, shown on demand.
  StatDialog = new TStatDialog(this);
  StatDialog->hide();
  TeDialog = new TTeDialog(this);
  TeDialog->hide();
  TabDialog = new TTabDialog(this);
  TabDialog->hide();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // In milliseconds: the meter ports are polled every two seconds.
  Timer1->setInterval(2000);
  connect(Timer1, &QTimer::timeout, this, &TMainForm1::Timer1Timer);
  usb11Port = std::make_unique<TUsb11Port>(std::make_unique<LibUsbLink>());
  ftdiDriver = CreateLibFtdiDriver();
  // The driver is made first because the port is built on a reference to it. ftdiDriver must
  // therefore not be replaced while usbPort is in use.
  usbPort = std::make_unique<TUsbPort>(*ftdiDriver);

  // The enabling follows the active form: a sub-window, a dialog or the frame itself.
  connect(MdiArea, &QMdiArea::subWindowActivated, this, &TMainForm1::UpdateCommandStates);
  connect(qApp, &QApplication::focusChanged, this, &TMainForm1::UpdateCommandStates);
  UpdateCommandStates();
  // Started last, when the ports that a tick polls have been created.
  Timer1->start();
  setAcceptDrops(true);
}

TMainForm1::~TMainForm1() {
  // Closing the windows below moves the focus and the active sub-window. Without these two
  // disconnects the signals would call UpdateCommandStates on a window that is being taken apart.
  disconnect(qApp, nullptr, this, nullptr);
  MdiArea->disconnect(this);
  // Windows go first: they point at items and at this window.
  if (TProjForm *project = projectWindow())
    project->closeProject();
  // subWindowList returns a separate list, so the loop is not disturbed when windows leave the MDI
  // area.
  for (QMdiSubWindow *sub : MdiArea->subWindowList())
    DestroySubWindow(sub);
  if (g_mainForm == this)
    g_mainForm = nullptr;
  if (App().mainWindow == this)
    App().mainWindow = nullptr;
}

// Makes an action as a direct child of this window and puts it in no menu; the caller does that.
// Both the parent and the object name matter, since UpdateCommandStates finds the action by them.
// The long part of the hint goes to the status bar and the short part to the tooltip; with an
// empty hint Qt takes the tooltip from the caption. A null slot leaves the action without a
// handler.
QAction *TMainForm1::makeAction(const char *name, const QString &caption, const QString &hint,
                                void (TMainForm1::*slot)()) {
  auto *action = new QAction(caption, this);
  action->setObjectName(QString::fromLatin1(name));
  action->setStatusTip(LongHint(hint));
  if (!hint.isEmpty())
    action->setToolTip(ShortHint(hint));
  if (slot)
    connect(action, &QAction::triggered, this, slot);
  return action;
}

// Makes the action through makeAction and shows it in a 25 by 25 button at x on the speed panel.
// As the default action it passes its icon, tip and enabled state on to the button, so the
// enabling code deals with actions alone. Without an icon the button shows its text, as TeBtn does
// with "Te".
QAction *TMainForm1::makeButton(const char *name, int x, const QString &hint,
                                void (TMainForm1::*slot)(), const QIcon &icon,
                                const QString &text) {
  QAction *action = makeAction(name, text.isEmpty() ? ShortHint(hint) : text, hint, slot);
  action->setIcon(icon);
  action->setToolTip(ShortHint(hint));
  auto *button = new QToolButton(SpeedPanel);
  button->setObjectName(QString::fromLatin1(name));
  button->setDefaultAction(action);
  button->setAutoRaise(true);
  button->setIconSize(QSize(20, 20));
  button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
  button->setGeometry(x, 2, 25, 25);
  buttons_.insert(action, button);
  return action;
}

// Leads from an action made by makeButton to its button; for an action made by makeAction alone
// the result is null.
QToolButton *TMainForm1::buttonOf(QAction *action) const {
  return buttons_.value(action);
}

void TMainForm1::buildMenus() {
  QMenuBar *bar = menuBar();
  FileMenu = bar->addMenu(QStringLiteral("&Plik"));
  FileMenu->menuAction()->setStatusTip(QStringLiteral("Zarządzanie plikami z danymi"));
  FileOpenItem =
      makeAction("FileOpenItem", QStringLiteral("&Otwórz"),
                 QStringLiteral("Otwarcie pliku z danymi"), &TMainForm1::FileOpenItemClick);
  O1 = makeAction("O1", QStringLiteral("Otworz binarny"), QString(), &TMainForm1::O1Click);
  FileCloseItem = makeAction("FileCloseItem", QStringLiteral("&Zamknij"),
                             QStringLiteral("Zamknięcie aktywnego pliku z danymi"),
                             &TMainForm1::FileCloseItemClick);
  FileNewItem =
      makeAction("FileNewItem", QStringLiteral("&Nowy"),
                 QStringLiteral("Transmisja danych do komputera"), &TMainForm1::FileNewItemClick);
  PrintItem =
      makeAction("PrintItem", QStringLiteral("&Drukuj"),
                 QStringLiteral("Drukowanie aktualnych danych"), &TMainForm1::PrintItemClick);
  FileConfigItem = makeAction("FileConfigItem", QStringLiteral("&Konfiguracja"),
                              QStringLiteral("Konfiguracja portu szeregowego"),
                              &TMainForm1::FileConfigItemClick);
  FileExitItem = makeAction("FileExitItem", QStringLiteral("&Wyjście"),
                            QStringLiteral("Zakończenie programu"), &TMainForm1::FileExitItemClick);
  // A second action of this window with Ctrl+X would make the shortcut ambiguous, and then neither
  // would be triggered by it.
  FileExitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
  FileMenu->addAction(FileOpenItem);
  FileMenu->addAction(O1);
  FileMenu->addAction(FileCloseItem);
  FileMenu->addAction(FileNewItem);
  FileMenu->addSeparator();
  FileMenu->addAction(PrintItem);
  FileMenu->addSeparator();
  FileMenu->addAction(FileConfigItem);
  FileMenu->addSeparator();
  FileMenu->addAction(FileExitItem);
  // Added after the original items, which keep their places.
  PrintPreviewItem = makeAction("PrintPreviewItem", QStringLiteral("Pod&gląd wydruku"),
                                QStringLiteral("Podgląd wydruku aktualnych danych"),
                                &TMainForm1::PrintPreviewItemClick);
  PictureExportItem = makeAction("PictureExportItem", QStringLiteral("Zapisz o&braz (PNG, SVG)..."),
                                 QStringLiteral("Zapisanie wykresu jako obrazu PNG lub SVG"),
                                 &TMainForm1::PictureExportItemClick);
  HistExportItem = makeAction("HistExportItem", QStringLiteral("&Eksportuj historię do CSV..."),
                              QStringLiteral("Zapisanie próbek historii do pliku CSV"),
                              &TMainForm1::HistExportItemClick);
  FileMenu->addSeparator();
  FileMenu->addAction(PrintPreviewItem);
  FileMenu->addAction(PictureExportItem);
  FileMenu->addAction(HistExportItem);
  FileMenu->addSeparator();
  RecentProjectsMenu = FileMenu->addMenu(QStringLiteral("Ostatnie &projekty"));
  RecentProjectsMenu->setObjectName(QStringLiteral("RecentProjectsMenu"));
  RecentProjectsMenu->menuAction()->setObjectName(QStringLiteral("RecentProjectsItem"));
  RecentProjectsMenu->menuAction()->setStatusTip(QStringLiteral("Ostatnio otwierane projekty"));
  // Filled anew at each opening, because an entry is disabled when its project file is gone and
  // that can change while the program runs.
  connect(RecentProjectsMenu, &QMenu::aboutToShow, this,
          [this] { FillRecentProjectsMenu(*this, *RecentProjectsMenu); });
  // Filled once now as well, so that the submenu has its entries before it is opened for the first
  // time.
  FillRecentProjectsMenu(*this, *RecentProjectsMenu);

  EditMenu = bar->addMenu(QStringLiteral("&Edycja"));
  CopyItem = makeAction("CopyItem", QStringLiteral("&Kopiuj"),
                        QStringLiteral("Skopiowanie do schowka"), &TMainForm1::CopyItemClick);
  EditMenu->addAction(CopyItem);

  ViewMenu = bar->addMenu(QStringLiteral("&Widok"));
  ViewMenu->menuAction()->setStatusTip(QStringLiteral("Zarządzanie danymi"));
  // A menu item and its toolbar button are two separate actions on the same slot.
  // ComputeCommandStates has to name both, here ZoomInItem and ZoomInBtn, or one would stay
  // enabled when the other is not.
  ZoomInItem =
      makeAction("ZoomInItem", QStringLiteral("&Powiększenie"),
                 QStringLiteral("Powiększenie przedziału czasowego"), &TMainForm1::ZoomInBtnClick);
  ZoomOutItem = makeAction("ZoomOutItem", QStringLiteral("P&omniejszenie"),
                           QStringLiteral("Powrót do poprzedniego przedziału czasowego"),
                           &TMainForm1::ZoomOutBtnClick);
  NoZoomItem = makeAction("NoZoomItem", QStringLiteral("C&ała historia"),
                          QStringLiteral("Pokazanie całej historii"), &TMainForm1::NoZoomBtnClick);
  CutItem = makeAction("CutItem", QStringLiteral("&Dodaj obszar wycięcia"),
                       QStringLiteral("Dodanie obszaru wycięcia"), &TMainForm1::CutBtnClick);
  CursAdjustItem = makeAction("CursAdjustItem", QStringLiteral("&Rozsuń kursory"),
                              QStringLiteral("Rozsunięcie kursorów na całą historię"),
                              &TMainForm1::AdjustCursItemClick);
  TeItem = makeAction("TeItem", QStringLiteral("&Czas narażenia na hałas Te"),
                      QStringLiteral("Wprowadzenie parametru Te"), &TMainForm1::TeItemClick);
  CumItem = makeAction("CumItem", QStringLiteral("Rozkład &skumulowany"), QString(),
                       &TMainForm1::CumItemClick);
  LevItem = makeAction("LevItem", QStringLiteral("Rozkład po&ziomów"), QString(),
                       &TMainForm1::LevItemClick);
  TabGraphItem = makeAction("TabGraphItem", QStringLiteral("W&ykres zestawienia"), QString(),
                            &TMainForm1::TabGraphItemClick);
  ViewMenu->addAction(ZoomInItem);
  ViewMenu->addAction(ZoomOutItem);
  ViewMenu->addAction(NoZoomItem);
  ViewMenu->addSeparator();
  ViewMenu->addAction(CutItem);
  ViewMenu->addAction(CursAdjustItem);
  ViewMenu->addSeparator();
  ViewMenu->addAction(TeItem);
  ViewMenu->addAction(CumItem);
  ViewMenu->addAction(LevItem);
  ViewMenu->addAction(TabGraphItem);
  AssessItem = makeAction("AssessItem", QStringLiteral("Ocena &narażenia"),
                          QStringLiteral("Ocena narażenia na hałas i raport z oceny"),
                          &TMainForm1::AssessItemClick);
  ViewMenu->addAction(AssessItem);

  ProjectMenu = bar->addMenu(QStringLiteral("&Projekt"));
  ProjectMenu->menuAction()->setStatusTip(QStringLiteral("Menu zarządzania projektami"));
  ProjectOpenItem = makeAction("ProjectOpenItem", QStringLiteral("&Otwórz"),
                               QStringLiteral("Otwarcie nowego lub istniejącego projektu"),
                               &TMainForm1::ProjectOpenItemClick);
  ProjectCloseItem = makeAction("ProjectCloseItem", QStringLiteral("&Zamknij"),
                                QStringLiteral("Zamknięcie aktualnie otwartego projektu"),
                                &TMainForm1::ProjectCloseItemClick);
  ProjectMenu->addAction(ProjectOpenItem);
  ProjectMenu->addAction(ProjectCloseItem);

  WindowMenu = bar->addMenu(QStringLiteral("&Okna"));
  WindowMenu->menuAction()->setStatusTip(QStringLiteral("Komendy do manipulowania oknami"));
  WindowCascadeItem = makeAction("WindowCascadeItem", QStringLiteral("&Kaskada"),
                                 QStringLiteral("Rozmieszczenie okien kaskadowo"),
                                 &TMainForm1::WindowCascadeItemClick);
  WindowTileItem = makeAction("WindowTileItem", QStringLiteral("&Sąsiadująco"),
                              QStringLiteral("Rozmieszczenie okien sąsiadująco"),
                              &TMainForm1::WindowTileItemClick);
  WindowArrangeItem = makeAction("WindowArrangeItem", QStringLiteral("&Arrange Icons"),
                                 QStringLiteral("Arrange window icons at bottom of main window"),
                                 &TMainForm1::WindowArrangeItemClick);
  // Hidden but not removed: the action stays in the menu and still gets its enabled state by name.
  WindowArrangeItem->setVisible(false);
  WindowMinimizeItem = makeAction("WindowMinimizeItem", QStringLiteral("&Minimalizuj wszystkie"),
                                  QStringLiteral("Zminimalizowanie wszystkich okien"),
                                  &TMainForm1::WindowMinimizeItemClick);
  WindowMenu->addAction(WindowCascadeItem);
  WindowMenu->addAction(WindowTileItem);
  WindowMenu->addAction(WindowArrangeItem);
  WindowMenu->addAction(WindowMinimizeItem);
  // The menu lists the open windows below the commands.
  connect(WindowMenu, &QMenu::aboutToShow, this, [this] {
    // The window entries of the last opening carry this property, which tells them from the fixed
    // commands. Deleting an action also takes it out of the menu. Without this step the list would
    // grow at every opening.
    for (QAction *a : WindowMenu->actions())
      if (a->property("velWindowEntry").toBool())
        delete a;
    // In creation order a window keeps its number while the user switches between windows; the
    // numbers move up only when an earlier window closes.
    const auto subs = MdiArea->subWindowList(QMdiArea::CreationOrder);
    if (subs.isEmpty())
      return;
    QAction *sep = WindowMenu->addSeparator();
    sep->setProperty("velWindowEntry", true);
    int i = 1;
    for (QMdiSubWindow *sub : subs) {
      // The title comes from the form inside; the sub-window's own title serves when it holds no
      // form.
      const QString title = sub->widget() ? sub->widget()->windowTitle() : sub->windowTitle();
      // The ampersand makes the first digit the access key: the second window reads "&2" and its
      // title. From the tenth on the key is 1 again, shared with the first window.
      QAction *a = WindowMenu->addAction(QStringLiteral("&%1 %2").arg(i++).arg(title));
      a->setProperty("velWindowEntry", true);
      a->setCheckable(true);
      a->setChecked(sub == MdiArea->currentSubWindow());
      // The entry holds a plain pointer to the sub-window. Rebuilding the list at each opening is
      // what drops the entries of windows closed since the last one.
      connect(a, &QAction::triggered, this, [this, sub] { MdiArea->setActiveSubWindow(sub); });
    }
  });

  HelpMenu = bar->addMenu(QStringLiteral("P&omoc"));
  HelpMenu->menuAction()->setStatusTip(QStringLiteral("Informacje o programie"));
  HelpCntItem =
      makeAction("HelpCntItem", QStringLiteral("&Spis treści"),
                 QStringLiteral("Wyświetlenie spisu treści pomocy"), &TMainForm1::HelpCntItemClick);
  HelpAboutItem = makeAction("HelpAboutItem", QStringLiteral("&O programie ..."),
                             QStringLiteral("Wyświetlenie informacji o programie"),
                             &TMainForm1::HelpAboutItemClick);
  HelpMenu->addAction(HelpCntItem);
  HelpMenu->addSeparator();
  HelpMenu->addAction(HelpAboutItem);
}

void TMainForm1::buildToolbar() {
  // Within a group the positions step by the button width of 25, and a gap of 12 parts the groups:
  // PrintBtn at 65 ends at 90, and ZoomInBtn starts at 102. A new button has to keep to this by
  // hand, as no layout manages the panel.
  ProjOpenBtn =
      makeButton("ProjOpenBtn", 3, QStringLiteral("Otwórz projekt|"),
                 &TMainForm1::ProjectOpenItemClick, ToolIcon(QStringLiteral("ProjOpenBtn")));
  OpenBtn = makeButton("OpenBtn", 40, QStringLiteral("Otwórz|"), &TMainForm1::FileOpenItemClick,
                       ToolIcon(QStringLiteral("OpenBtn")));
  PrintBtn = makeButton("PrintBtn", 65, QStringLiteral("Drukuj|"), &TMainForm1::PrintItemClick,
                        ToolIcon(QStringLiteral("PrintBtn")));
  ZoomInBtn = makeButton("ZoomInBtn", 102, QStringLiteral("Powiększenie|"),
                         &TMainForm1::ZoomInBtnClick, ToolIcon(QStringLiteral("ZoomInBtn")));
  ZoomOutBtn = makeButton("ZoomOutBtn", 127, QStringLiteral("Pomniejszenie|"),
                          &TMainForm1::ZoomOutBtnClick, ToolIcon(QStringLiteral("ZoomOutBtn")));
  NoZoomBtn = makeButton("NoZoomBtn", 152, QStringLiteral("Cała historia|"),
                         &TMainForm1::NoZoomBtnClick, ToolIcon(QStringLiteral("NoZoomBtn")));
  TeBtn = makeButton("TeBtn", 177, QStringLiteral("Czas narażenia na hałas Te|"),
                     &TMainForm1::TeItemClick, QIcon(), QStringLiteral("Te"));
  CumBtn = makeButton("CumBtn", 202, QStringLiteral("Rozkład skumulowany|"),
                      &TMainForm1::CumItemClick, ToolIcon(QStringLiteral("CumBtn")));
  LevBtn = makeButton("LevBtn", 227, QStringLiteral("Rozkład poziomów|"), &TMainForm1::LevItemClick,
                      ToolIcon(QStringLiteral("LevBtn")));
  TabGraphBtn = makeButton("TabGraphBtn", 252, QStringLiteral("Wykres zestawienia|"),
                           &TMainForm1::TabGraphItemClick, ToolIcon(QStringLiteral("TabGraphBtn")));
  AddTabBtn = makeButton("AddTabBtn", 277, QStringLiteral("Dodanie nowego zestawienia|"),
                         &TMainForm1::AddTabItemClick, ToolIcon(QStringLiteral("AddTabBtn")));
  CutBtn = makeButton("CutBtn", 302, QStringLiteral("Dodanie obszaru wycięcia|"),
                      &TMainForm1::CutBtnClick, ToolIcon(QStringLiteral("CutBtn")));
  ExitBtn = makeButton("ExitBtn", 339, QStringLiteral("Wyjście z programu|"),
                       &TMainForm1::FileExitItemClick, ToolIcon(QStringLiteral("ExitBtn")));
  SaveBtn = makeButton("SaveBtn", 376, QStringLiteral("Transmisja danych do komputera|"),
                       &TMainForm1::FileNewItemClick, ToolIcon(QStringLiteral("SaveBtn")));
  ConfigBtn = makeButton("ConfigBtn", 401, QStringLiteral("Konfiguracja|"),
                         &TMainForm1::FileConfigItemClick, ToolIcon(QStringLiteral("ConfigBtn")));
  AssessBtn = makeButton("AssessBtn", 438, QStringLiteral("Ocena narażenia|"),
                         &TMainForm1::AssessItemClick, ToolIcon(QStringLiteral("AssessBtn")));
  // Lies below the panel's visible height and has no handler.
  CopyBtn =
      makeButton("CopyBtn", 3, QStringLiteral("Copy|"), nullptr, QIcon(), QStringLiteral("Copy"));
  // makeButton places a button at y 2, so this one is moved afterwards to y 40, below a panel 30
  // high.
  buttonOf(CopyBtn)->move(3, kSpeedPanelHeight + 10);
  buttonOf(CopyBtn)->hide();
}

// The items repeat commands of the menus and the toolbar as actions with names of their own.
// ComputeCommandStates does not list these names, so UpdateCommandStates leaves them alone:
// MainZoomInItem does not follow the state of ZoomInItem, though both call ZoomInBtnClick.
void TMainForm1::buildPopups() {
  TreeViewMenu = new QMenu(this);
  TreeViewMenu->setObjectName(QStringLiteral("TreeViewMenu"));
  ViewItem =
      makeAction("ViewItem", QStringLiteral("&Pokaż"), QString(), &TMainForm1::ViewItemClick);
  RemoveItem =
      makeAction("RemoveItem", QStringLiteral("&Usuń"), QString(), &TMainForm1::RemoveItemClick);
  ChangeItem = makeAction("ChangeItem", QStringLiteral("&Zmień nazwę"), QString(),
                          &TMainForm1::ChangeItemClick);
  DefaultItem = makeAction("DefaultItem", QStringLiteral("Ustaw &domyślną nazwę"), QString(),
                           &TMainForm1::DefaultItemClick);
  TreeViewMenu->addActions({ViewItem, RemoveItem, ChangeItem, DefaultItem});

  TabMenu = new QMenu(this);
  TabMenu->setObjectName(QStringLiteral("TabMenu"));
  ViewTabItem = makeAction("ViewTabItem", QStringLiteral("&Pokaż zestawienie"), QString(),
                           &TMainForm1::ViewItemClick);
  AddTabItem = makeAction("AddTabItem", QStringLiteral("&Dodaj nowe zestawienie"), QString(),
                          &TMainForm1::AddTabItemClick);
  DelTabItem = makeAction("DelTabItem", QStringLiteral("&Usuń zestawienie"), QString(),
                          &TMainForm1::DelTabItemClick);
  RenTabItem = makeAction("RenTabItem", QStringLiteral("&Zmień nazwę"), QString(),
                          &TMainForm1::ChangeItemClick);
  ExportTabItem = makeAction("ExportTabItem", QStringLiteral("&Exportuj do pliku"), QString(),
                             &TMainForm1::ExportTabItemClick);
  TabMenu->addActions({ViewTabItem, AddTabItem, DelTabItem, RenTabItem, ExportTabItem});
  ExportTabCsvItem = makeAction("ExportTabCsvItem", QStringLiteral("Exportuj do pliku &CSV"),
                                QString(), &TMainForm1::ExportTabCsvItemClick);
  TabMenu->addAction(ExportTabCsvItem);
  // Offered exactly when the text export is, which needs the table's window.
  connect(TabMenu, &QMenu::aboutToShow, this,
          [this] { ExportTabCsvItem->setEnabled(ExportTabItem->isEnabled()); });

  CancelCutMenu = new QMenu(this);
  CancelCutMenu->setObjectName(QStringLiteral("CancelCutMenu"));
  MainZoomInItem = makeAction("MainZoomInItem", QStringLiteral("&Powiększenie"), QString(),
                              &TMainForm1::ZoomInBtnClick);
  MainZoomOutItem = makeAction("MainZoomOutItem", QStringLiteral("P&omniejszenie"), QString(),
                               &TMainForm1::ZoomOutBtnClick);
  MainNoZoomItem = makeAction("MainNoZoomItem", QStringLiteral("&Cała historia"), QString(),
                              &TMainForm1::NoZoomBtnClick);
  AddCutItem = makeAction("AddCutItem", QStringLiteral("&Dodaj obszar wycięcia"), QString(),
                          &TMainForm1::CutBtnClick);
  CancelCutItem = makeAction("CancelCutItem", QStringLiteral("&Anuluj obszar wycięcia"), QString(),
                             &TMainForm1::CancelCutItemClick);
  AdjustCursItem = makeAction("AdjustCursItem", QStringLiteral("&Rozsuń kursory"), QString(),
                              &TMainForm1::AdjustCursItemClick);
  CancelCutMenu->addActions({MainZoomInItem, MainZoomOutItem, MainNoZoomItem});
  CancelCutMenu->addSeparator();
  CancelCutMenu->addActions({AddCutItem, CancelCutItem, AdjustCursItem});
  // These are the same actions as in the file menu, not copies, so they are enabled and disabled
  // together with them.
  if (HistExportItem && PictureExportItem) {
    CancelCutMenu->addSeparator();
    CancelCutMenu->addActions({HistExportItem, PictureExportItem});
  }
}

// ---- windows ----

TProjForm *TMainForm1::projectWindow() const {
  // The cast gives null both when no project window is set and when the object is of another
  // class, so callers need one null check for "no project open".
  return qobject_cast<TProjForm *>(App().projectWindow);
}

// Wraps a form in a sub-window, which becomes its parent and deletes it with itself. The window is
// returned without being shown, so that the caller can finish preparing the form first, as
// openStartupProject does.
QMdiSubWindow *TMainForm1::AddSubWindow(QWidget *form) {
  // Clears the flags of a top-level window or dialog, so that the form sits inside the sub-window
  // as a plain child.
  form->setWindowFlags(Qt::Widget);
  QMdiSubWindow *sub = MdiArea->addSubWindow(form);
  // A closed sub-window deletes itself, so pointers to it or to its form must not be used after a
  // close.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowIcon(form->windowIcon().isNull() ? AppIcon() : form->windowIcon());
  // Without this filter the velRestored and velMinPos properties would not be recorded for the
  // window.
  sub->installEventFilter(this);
  return sub;
}

// Closes and deletes a sub-window before returning, where WA_DeleteOnClose alone would wait for
// the event loop. Callers that go on to free what the window shows depend on that. Null is allowed
// and does nothing.
void TMainForm1::DestroySubWindow(QMdiSubWindow *sub) {
  if (!sub)
    return;
  // Moving the focus and closing run handlers that may themselves delete the window. The guard
  // then turns null, the close is skipped, and the final delete of a null pointer has no effect.
  QPointer<QMdiSubWindow> guard(sub);
  // A window keeps its edits when it loses the focus or is closed; both must happen while
  // it is still whole.
  if (QWidget *focus = QApplication::focusWidget(); focus && sub->isAncestorOf(focus))
    setFocus();
  if (guard)
    guard->close();
  delete guard.data();
}

bool TMainForm1::eventFilter(QObject *watched, QEvent *event) {
  // The first paint of the MDI area triggers the delayed project load, which starts from the event
  // loop once the paint is over. Several paints may queue several calls; openStartupProject lets
  // just the first one through.
  if (event->type() == QEvent::Paint && watched == MdiArea->viewport() && !startupProject_.isNull())
    QTimer::singleShot(0, this, &TMainForm1::openStartupProject);
  // Sub-windows remember their restored rectangle and minimised position, which the
  // project file stores.
  if (auto *sub = qobject_cast<QMdiSubWindow *>(watched)) {
    // Each state writes to its own property. A minimised window updates only its position, a
    // normal one its whole rectangle, and a maximised one nothing, so the rectangle to go back to
    // survives both minimising and maximising.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
      if (sub->isMinimized())
        sub->setProperty("velMinPos", sub->pos());
      else if (!sub->isMaximized())
        sub->setProperty("velRestored", sub->geometry());
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// currentSubWindow still answers when the focus has gone to a dialog or to another program, where
// activeSubWindow would give null. Commands started from a dialog can therefore still find their
// data window.
QWidget *TMainForm1::activeChild() const {
  QMdiSubWindow *sub = MdiArea->currentSubWindow();
  return sub ? sub->widget() : nullptr;
}

// Null when no sub-window is current and also when the current one does not hold a TMyForm, so
// callers must check.
TMyForm *TMainForm1::activeMyForm() const {
  return qobject_cast<TMyForm *>(activeChild());
}

// Destroys the windows showing this item, except the project window, which is left standing even
// if its own item matches. Items are compared by address alone. Call it before the item is freed,
// because the windows keep pointing at it.
void TMainForm1::closeWindowsOf(const AnyStruct *item) {
  QMdiSubWindow *own = projectWindow() ? projectWindow()->subWindow() : nullptr;
  for (QMdiSubWindow *sub : MdiArea->subWindowList()) {
    auto *form = qobject_cast<TMyForm *>(sub->widget());
    if (sub != own && form && form->GetItem() == item)
      DestroySubWindow(sub);
  }
}

// ---- enabling and hints ----

void TMainForm1::UpdateCommandStates() {
  // Runs at every change of focus or active sub-window, so it has to stay cheap and must not move
  // the focus itself, which would call it again.
  CommandContext c;
  c.projectOpen = projectWindow() != nullptr;
  c.childCount = int(MdiArea->subWindowList().size());
  QWidget *active = activeChild();
  c.activeClass = FormClassName(active);
  if (auto *form = qobject_cast<TMyForm *>(active)) {
    // The zoom level belongs to the history item and the record count to the table window. A
    // window without either leaves the field at its default, and a null item simply fails the
    // cast.
    if (auto *history = dynamic_cast<HistoryStruct *>(form->GetItem()))
      c.zoomLevel = history->zoomLevel;
    if (auto *table = qobject_cast<TTableForm *>(form))
      c.tableRecordCount = table->recordCount;
  }
  const QMap<QString, bool> states = ComputeCommandStates(c);
  // The search covers direct children only, which keeps it away from actions inside the
  // sub-windows that might have the same name. A key without an action is passed over.
  for (auto it = states.begin(); it != states.end(); ++it)
    if (auto *action = findChild<QAction *>(it.key(), Qt::FindDirectChildrenOnly))
      action->setEnabled(it.value());
  // The added items follow the print command and the history window.
  PrintPreviewItem->setEnabled(PrintItem->isEnabled());
  PictureExportItem->setEnabled(c.activeClass == u"THistForm");
  HistExportItem->setEnabled(c.activeClass == u"THistForm");
}

void TMainForm1::ShowHintInStatusBar(const QString &hint) {
  // No time limit is given, so the text stays until another message replaces or clears it.
  StatusBar->showMessage(LongHint(hint));
}

// ---- life cycle ----

void TMainForm1::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // A show event comes again whenever the window is hidden and shown; the start-up steps belong to
  // the first one alone.
  if (shown_)
    return;
  shown_ = true;
  const std::optional<QString> stored = ReadConfigFile(App().startDirectory);
  // Without a stored path there is no project to wait for, so the files from the command line are
  // opened right away. In the other branch openStartupProject does that after the load.
  if (!stored) {
    App().projectPath.clear();
    openStartFiles();
    return;
  }
  const QString path = *stored;
  App().projectPath = path;
  // The frame paints before the project loads, so that the user sees the program start;
  // should no paint come (a window shown minimised), the project opens a moment later.
  startupProject_ = path;
  // Put on the viewport because that is the widget that receives the MDI area's paint events, the
  // ones eventFilter looks for.
  MdiArea->viewport()->installEventFilter(this);
  QTimer::singleShot(1000, this, &TMainForm1::openStartupProject);
}

void TMainForm1::openStartupProject() {
  // Both the paint and the one-second timer lead here, and the first call does the work. The path
  // is taken and cleared before loading, because events are handled while a project loads and the
  // other call may arrive in the middle; it then finds a null path and returns.
  if (startupProject_.isNull())
    return;
  const QString path = startupProject_;
  startupProject_ = QString();
  MdiArea->viewport()->removeEventFilter(this);
  auto project = new TProjForm();
  QMdiSubWindow *sub = AddSubWindow(project);
  // The path goes in before the load, since loadProject hands over only the window and no path.
  project->InitProject(path);
  sub->show();
  loadProject(project);
  RememberRecentProject(path);
  UpdateCommandStates();
  openStartFiles();
}

// After the last project has opened: a project named on the command line replaces it,
// data files go into it.
void TMainForm1::openStartFiles() {
  if (startFiles_.isEmpty())
    return;
  // Runs from the event loop, after the show event or the project load has returned. The list is
  // copied and cleared before the files are opened, so a later call does not open them again.
  QTimer::singleShot(0, this, [this] {
    const QStringList files = startFiles_;
    startFiles_.clear();
    OpenFiles(files);
  });
}

// Loads the project with meter polling paused, so that no tick can close windows or touch the tree
// while it is being built. Polling resumes only if it was running before. The result of
// LoadProject is passed on unchanged.
int TMainForm1::loadProject(TProjForm *project) {
  const bool polling = Timer1->isActive();
  Timer1->stop();
  const int result = project->LoadProject();
  if (polling)
    Timer1->start();
  // Set by closeEvent when it had to refuse a close during the load. The close is repeated from
  // the event loop, after the caller, such as openStartupProject, has finished its remaining
  // steps.
  if (closeAfterLoad_) {
    closeAfterLoad_ = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
  return result;
}

void TMainForm1::OpenFiles(const QStringList &paths) {
  // Opening files can change the project and the windows, so the command states are computed again
  // afterwards.
  OpenHandedFiles(*this, paths);
  UpdateCommandStates();
}

// Files from the file manager: a drag that comes from outside the program with local files.
void TMainForm1::dragEnterEvent(QDragEnterEvent *event) {
  // A drag begun inside the program has a source object, while one from another program has none.
  // Text or links without local files give an empty list and are turned down as well.
  if (!event->source() && !DroppedLocalFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

// Makes the same test as dragEnterEvent, and the two have to agree, or the cursor would promise a
// drop that is then refused.
void TMainForm1::dragMoveEvent(QDragMoveEvent *event) {
  if (!event->source() && !DroppedLocalFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TMainForm1::dropEvent(QDropEvent *event) {
  // A drag from inside the program is treated like a drop without files and takes the ignoring
  // branch below.
  const QStringList files = event->source() ? QStringList() : DroppedLocalFiles(event->mimeData());
  if (files.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The file manager waits for the drop to end: the imports run after it.
  QTimer::singleShot(0, this, [this, files] { OpenFiles(files); });
}

void TMainForm1::closeEvent(QCloseEvent *event) {
  // The loader owns the tree until it ends; the program closes right after it.
  if (TProjForm *project = projectWindow(); project && project->loading()) {
    closeAfterLoad_ = true;
    event->ignore();
    return;
  }
  if (TProjForm *project = projectWindow()) {
    // The order matters: the project is saved while it is still whole, its path is stored for the
    // next start, and only then is it closed and its window destroyed.
    project->SaveProject();
    WriteConfigFile(App().startDirectory, App().projectPath);
    project->closeProject();
    if (QMdiSubWindow *sub = project->subWindow())
      DestroySubWindow(sub);
  } else {
    // Closing without a project removes the stored path, so that the next start does not bring
    // back an earlier project.
    DeleteConfigFile(App().startDirectory);
  }
  // The help window is a window of its own and could stay on the screen after the main window has
  // gone.
  if (help_)
    help_->close();
  event->accept();
}

// ---- file commands ----

// ---- printing ----

// ---- view commands (their bodies come with their windows) ----

void TMainForm1::Timer1Timer() {
  // Both ports are polled before either check runs, so the checks work after this tick's polling
  // and not the last one's.
  if (usbPort)
    usbPort->Poll();
  if (usb11Port)
    usb11Port->Poll();
  // The checks below may close windows and process events; no second tick may run inside.
  Timer1->stop();
  CheckUsbMeter(*this);
  CheckUsb11Meter(*this);
  // Starts a full interval of two seconds counted from the end of the checks, so slow work does
  // not make ticks pile up. If a check leads to loadProject, that method finds the timer stopped
  // and leaves it so; this line is then what resumes polling. An early return added above would
  // end polling for good.
  Timer1->start();
}

// ---- project commands ----

// ---- window arrangement ----

// ---- help ----

// ---- tree commands ----
