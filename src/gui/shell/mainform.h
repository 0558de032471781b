#pragma once
// The main window: the MDI frame with the menus, the toolbar panel, the status bar, the
// pop-up menus and every command of the program.

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include <optional>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QTimer;
class QToolButton;
class TProjForm;
class TMyForm;
class FtdiDriver;
class TUsb11Port;
class TUsbPort;
class Texplvel10v2;
class Texplvel11;

// What the enabling rules look at.
struct CommandContext {
  bool projectOpen = false; // P
  int childCount = 0;       // N
  QString activeClass;      // class of the active MDI child, empty when none
  int zoomLevel = 0;        // of the active history window's item
  int tableRecordCount = 0; // of the active table window
};
// Enabled state of every item and button the enabling rules name, by object name.
QMap<QString, bool> ComputeCommandStates(const CommandContext &context);

// The part of a hint after its bar, or the whole hint without a bar.
QString LongHint(const QString &hint);
// The tool tip part of a hint: the text before its bar.
QString ShortHint(const QString &hint);

// The configuration file that remembers the last project.
QString ConfigFilePath(const QString &startDirectory);
// The project path stored in the file (at most its first 256 bytes); none when the file
// cannot be read.
std::optional<QString> ReadConfigFile(const QString &startDirectory);
void WriteConfigFile(const QString &startDirectory, const QString &projectPath);
void DeleteConfigFile(const QString &startDirectory);

// The class name of a window without any namespace prefix, as the class tests compare it.
QString FormClassName(const QObject *form);

class TMainForm1 : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm1(QWidget *parent = nullptr);
  ~TMainForm1() override;

  QMdiArea *mdiArea() const { return MdiArea; }
  TProjForm *projectWindow() const;
  // Puts a window into the MDI area (the window library's single road in) and returns its
  // sub-window; the sub-window is deleted when closed.
  QMdiSubWindow *AddSubWindow(QWidget *form);
  // Closes a sub-window (its form sees the close) and destroys it at once.
  void DestroySubWindow(QMdiSubWindow *sub);
  // The active MDI child's form (also while a dialog is active), null when none.
  QWidget *activeChild() const;
  TMyForm *activeMyForm() const;
  // Saves the open project, if any.
  void SaveProject();

  // Steps of the commands after their file dialogs, for the dialogs' callers and tests.
  void OpenProject(const QString &path);
  void CloseProject();
  void OpenDataFile(const QString &path);
  // Prints the distribution dialog, the table-graph dialog or the active child on an
  // already chosen printer.
  void PrintTo(QPrinter &printer);

  QMdiArea *MdiArea = nullptr;
  class TStatDialog *StatDialog = nullptr;
  class TTeDialog *TeDialog = nullptr;
  class TTabDialog *TabDialog = nullptr;
  QWidget *SpeedPanel = nullptr;
  class QStatusBar *StatusBar = nullptr;
  QTimer *Timer1 = nullptr;
  // The libusb port of the PXM-30 road, made at start-up, and its explorer while open.
  std::unique_ptr<TUsb11Port> usb11Port;
  QPointer<Texplvel11> explvel11;
  // The FTDI port of the VEL-10v2 road on its chip driver, and its explorer while open.
  std::unique_ptr<FtdiDriver> ftdiDriver;
  std::unique_ptr<TUsbPort> usbPort;
  QPointer<Texplvel10v2> explvel10v2;

  QMenu *FileMenu = nullptr;
  QMenu *EditMenu = nullptr;
  QMenu *ViewMenu = nullptr;
  QMenu *ProjectMenu = nullptr;
  QMenu *WindowMenu = nullptr;
  QMenu *HelpMenu = nullptr;
  QMenu *TreeViewMenu = nullptr;
  QMenu *TabMenu = nullptr;
  QMenu *CancelCutMenu = nullptr;

  // Menu items.
  QAction *FileOpenItem = nullptr;
  QAction *O1 = nullptr;
  QAction *FileCloseItem = nullptr;
  QAction *FileNewItem = nullptr;
  QAction *PrintItem = nullptr;
  QAction *FileConfigItem = nullptr;
  QAction *FileExitItem = nullptr;
  QAction *CopyItem = nullptr;
  QAction *ZoomInItem = nullptr;
  QAction *ZoomOutItem = nullptr;
  QAction *NoZoomItem = nullptr;
  QAction *CutItem = nullptr;
  QAction *CursAdjustItem = nullptr;
  QAction *TeItem = nullptr;
  QAction *CumItem = nullptr;
  QAction *LevItem = nullptr;
  QAction *TabGraphItem = nullptr;
  QAction *ProjectOpenItem = nullptr;
  QAction *ProjectCloseItem = nullptr;
  QAction *WindowCascadeItem = nullptr;
  QAction *WindowTileItem = nullptr;
  QAction *WindowArrangeItem = nullptr;
  QAction *WindowMinimizeItem = nullptr;
  QAction *HelpCntItem = nullptr;
  QAction *HelpAboutItem = nullptr;
  QAction *AssessItem = nullptr;
  // Items after the original ones of their menus.
  QAction *PrintPreviewItem = nullptr;
  QAction *PictureExportItem = nullptr;
  QAction *HistExportItem = nullptr;
  QMenu *RecentProjectsMenu = nullptr;
  QAction *ExportTabCsvItem = nullptr;

  // Toolbar buttons (each its own action, since their enabling differs from the items').
  QAction *ProjOpenBtn = nullptr;
  QAction *OpenBtn = nullptr;
  QAction *PrintBtn = nullptr;
  QAction *ZoomInBtn = nullptr;
  QAction *ZoomOutBtn = nullptr;
  QAction *NoZoomBtn = nullptr;
  QAction *TeBtn = nullptr;
  QAction *CumBtn = nullptr;
  QAction *LevBtn = nullptr;
  QAction *TabGraphBtn = nullptr;
  QAction *AddTabBtn = nullptr;
  QAction *CutBtn = nullptr;
  QAction *ExitBtn = nullptr;
  QAction *SaveBtn = nullptr;
  QAction *ConfigBtn = nullptr;
  QAction *CopyBtn = nullptr;
  QAction *AssessBtn = nullptr;
  // The tool button showing a toolbar action.
  QToolButton *buttonOf(QAction *action) const;

  // Pop-up menu items.
  QAction *ViewItem = nullptr;
  QAction *RemoveItem = nullptr;
  QAction *ChangeItem = nullptr;
  QAction *DefaultItem = nullptr;
  QAction *ViewTabItem = nullptr;
  QAction *AddTabItem = nullptr;
  QAction *DelTabItem = nullptr;
  QAction *RenTabItem = nullptr;
  QAction *ExportTabItem = nullptr;
  QAction *MainZoomInItem = nullptr;
  QAction *MainZoomOutItem = nullptr;
  QAction *MainNoZoomItem = nullptr;
  QAction *AddCutItem = nullptr;
  QAction *CancelCutItem = nullptr;
  QAction *AdjustCursItem = nullptr;

public slots:
  void UpdateCommandStates();
  void ShowHintInStatusBar(const QString &hint);

  void FileOpenItemClick();
  void O1Click();
  void FileCloseItemClick();
  void FileNewItemClick();
  void PrintItemClick();
  void FileConfigItemClick();
  void FileExitItemClick();
  void CopyItemClick();
  void ZoomInBtnClick();
  void ZoomOutBtnClick();
  void NoZoomBtnClick();
  void CutBtnClick();
  void CancelCutItemClick();
  void AdjustCursItemClick();
  void TeItemClick();
  void CumItemClick();
  void LevItemClick();
  void TabGraphItemClick();
  void ProjectOpenItemClick();
  void ProjectCloseItemClick();
  void WindowCascadeItemClick();
  void WindowTileItemClick();
  void WindowArrangeItemClick();
  void WindowMinimizeItemClick();
  void HelpCntItemClick();
  void HelpAboutItemClick();
  void ViewItemClick();
  void RemoveItemClick();
  void ChangeItemClick();
  void DefaultItemClick();
  void AddTabItemClick();
  void DelTabItemClick();
  void ExportTabItemClick();
  void Timer1Timer();
  void AssessItemClick();
  void PrintPreviewItemClick();
  void PictureExportItemClick();
  void HistExportItemClick();
  void ExportTabCsvItemClick();
  // Files handed over from outside (the command line, a drop): projects open, data files
  // are imported into the open project.
  void OpenFiles(const QStringList &paths);

public:
  // The files named on the command line, opened once the window is shown.
  void SetStartFiles(const QStringList &paths) { startFiles_ = paths; }

protected:
  void showEvent(class QShowEvent *event) override;
  void closeEvent(class QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void dragEnterEvent(class QDragEnterEvent *event) override;
  void dragMoveEvent(class QDragMoveEvent *event) override;
  void dropEvent(class QDropEvent *event) override;

private:
  QAction *makeAction(const char *name, const QString &caption, const QString &hint,
                      void (TMainForm1::*slot)());
  QAction *makeButton(const char *name, int x, const QString &hint, void (TMainForm1::*slot)(),
                      const QIcon &icon, const QString &text = QString());
  void buildMenus();
  void buildToolbar();
  void buildPopups();
  // Closes every MDI child (but the project window) whose item is the given one.
  void closeWindowsOf(const class AnyStruct *item);
  void showDistribution(int mode);
  // Opens the project named by the configuration once the frame has been painted.
  void openStartupProject();
  // LoadProject with the USB polling paused; a close asked for meanwhile follows it.
  int loadProject(class TProjForm *project);


  QMap<QAction *, QToolButton *> buttons_;
  bool shown_ = false;
  QString startupProject_;
  bool closeAfterLoad_ = false;
  QStringList startFiles_;
  void openStartFiles();

  class THelpWindow *help_ = nullptr;
};

// The one main window of the program (null before it is created and in core-only tests).
TMainForm1 *MainForm();
