/*
 * Carries out the desktop commands of the main window: opening handed files, recent projects,
 * print preview, and picture and CSV export. Handed paths are sorted by content first, then the
 * project is opened, and only then are measurements imported, so they land in that project. The
 * export commands pick a source window, ask for options and a file name, and write through a
 * temporary file, so a failure leaves an existing file as it was. Dialogs run their own event
 * loop, during which a window can be destroyed, so source windows are held in a QPointer and
 * checked again afterwards. File dialogs may move the process's current directory, so it is set
 * back to App().startDirectory after each one.
 */
#include "gui/shell/desktopcmds.h"

#include "core/files/binimport.h"
#include "core/files/csvexport.h"
#include "core/files/projfile.h"
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/savefile.h"
#include "core/items/tableitem.h"
#include "gui/project/binimport_gui.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/vel10mon.h"
#include "gui/windows/histform.h"
#include "gui/windows/tabform.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QUrl>

namespace {

const QString kRecentKey = QStringLiteral("ostatnieProjekty");

// QSettings can be neither copied nor moved; returning it works because the object is constructed
// directly in the caller. Each call opens the same store anew.
QSettings Settings() {
  return QSettings(QStringLiteral("VelMonitor"), QStringLiteral("vel10mon"));
}

QString Native(const QString &path) {
  return QDir::toNativeSeparators(path);
}

// Relative paths are resolved against the current directory at the time of the call, and "." and
// ".." are removed textually, without following symbolic links. Equal files thus usually give
// equal strings, which the recent list relies on.
QString Clean(const QString &path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void ShowProblems(TMainForm1 &main, const QStringList &problems) {
  if (!problems.isEmpty())
    ShowError(&main, problems.join(QLatin1Char('\n')));
}

// Imports text files into the open project and returns a line per file not taken whole.
QStringList ImportTexts(const QStringList &paths) {
  QStringList problems;
  for (const QString &path : paths) {
    const TextImportResult r = ImportTextFileEx(Native(Clean(path)), QString());
    // At most one line is added per file. A refused file comes first, then one stopped midway,
    // whose earlier rows may already be in the project, and last a readable file that added
    // nothing.
    if (!r.ok)
      problems << QStringLiteral("%1: %2").arg(
          Native(path), r.alreadyLoaded ? QStringLiteral("plik jest już w projekcie") : r.reason);
    else if (r.failure != ImportNoFailure)
      problems << QStringLiteral("%1: import zatrzymany w wierszu %2 (%3)")
                      .arg(Native(path))
                      .arg(r.failureLine)
                      .arg(r.reason);
    else if (r.historiesAdded == 0 && r.summariesAdded == 0)
      problems << QStringLiteral("%1: plik nie zawiera żadnego pomiaru").arg(Native(path));
    App().processEvents();
  }
  return problems;
}

// Runs once after a whole batch, even when some files failed, since the others may have added
// nodes that must be saved and shown with their expansion.
void AfterTextImport(TMainForm1 &main) {
  main.SaveProject();
  QDir::setCurrent(App().startDirectory);
  if (TProjForm *project = main.projectWindow())
    project->syncExpansion();
}

} // namespace

// Content is tested before the name, so a project renamed to another extension still opens as a
// project, while a ".prj" without the magic is refused instead of being read as text. Text is the
// fallback for whatever is left.
OpenRoad ClassifyOpenedFile(const QString &path) {
  const QFileInfo info(path);
  if (!info.isFile())
    return OpenRoad::Missing;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return OpenRoad::Missing;
  // The magic with its terminating NUL.
  const QByteArray magic = QByteArray(kProjectMagic) + '\0';
  // A file shorter than the magic yields a shorter array, which simply does not match. The same
  // bytes serve the meter format test below, so the file is read once.
  const QByteArray head = file.read(qint64(magic.size()));
  if (head == magic)
    return OpenRoad::Project;
  if (info.suffix().compare(QLatin1String("prj"), Qt::CaseInsensitive) == 0)
    return OpenRoad::ForeignProject;
  // A meter file rewritten as a data file keeps its name: its content tells.
  if (HasBinaryMeterExtension(path) && RecogniseBinaryFormat(head.left(6)) != BinaryFormat::None)
    return OpenRoad::Binary;
  return OpenRoad::Text;
}

// Keeps the order of the drop and silently leaves out URLs that are not local. Null data or data
// without URLs gives an empty list.
QStringList DroppedLocalFiles(const QMimeData *data) {
  QStringList files;
  if (!data || !data->hasUrls())
    return files;
  for (const QUrl &url : data->urls())
    if (url.isLocalFile())
      files << url.toLocalFile();
  return files;
}

// Nothing is opened while the paths are being sorted. For "a.txt" followed by a project, the
// project opens first and the text goes into it, whatever the order given.
void OpenHandedFiles(TMainForm1 &main, const QStringList &paths) {
  QStringList problems, texts, binaries;
  QString project;
  for (const QString &path : paths) {
    switch (ClassifyOpenedFile(path)) {
    case OpenRoad::Missing:
      problems
          << QStringLiteral("%1: nie ma takiego pliku lub nie można go odczytać").arg(Native(path));
      break;
    case OpenRoad::ForeignProject:
      problems << QStringLiteral("%1: to nie jest plik projektu programu").arg(Native(path));
      break;
    case OpenRoad::Project:
      // The first project wins; further ones only produce a message.
      if (project.isEmpty())
        project = Clean(path);
      else
        problems << QStringLiteral("%1: otwarty może być tylko jeden projekt").arg(Native(path));
      break;
    case OpenRoad::Binary:
      binaries << Clean(path);
      break;
    case OpenRoad::Text:
      texts << Clean(path);
      break;
    }
  }
  if (!project.isEmpty())
    main.OpenProject(Native(project));
  if (!texts.isEmpty() || !binaries.isEmpty()) {
    // Checked after the project was opened, because that is what may have created the window.
    // Without one, all measurement files are skipped and a single message goes to the top of the
    // list.
    if (!main.projectWindow()) {
      problems.prepend(QString::fromUtf8(kNoProjectText));
    } else {
      if (!texts.isEmpty()) {
        problems << ImportTexts(texts);
        AfterTextImport(main);
      }
      // Text imports are finished and saved before the binary ones are requested. A false result
      // means the request was not taken up, and the user is told to hand the files over again.
      if (!binaries.isEmpty() && !RequestBinaryImports(&main, binaries))
        problems << QStringLiteral(
            "Trwa import innych plików binarnych; pliki binarne należy podać ponownie po jego "
            "zakończeniu.");
    }
  }
  ShowProblems(main, problems);
}

void ImportTextFiles(TMainForm1 &main, const QStringList &paths) {
  if (!main.projectWindow())
    return;
  // Since each file gives at most one line, the number of lines is also the number of files not
  // taken whole, as the message states. The joined lines are substituted last, so a percent sign
  // in a path is not taken for a placeholder.
  const QStringList problems = ImportTexts(paths);
  AfterTextImport(main);
  if (!problems.isEmpty())
    ShowError(&main, QStringLiteral("Nie zaimportowano w całości %1 z %2 wybranych plików:\n\n%3")
                         .arg(problems.size())
                         .arg(paths.size())
                         .arg(problems.join(QLatin1Char('\n'))));
}

// ---- recent projects ----

QStringList RecentProjects() {
  // The stored list may hold empty entries or be longer than the limit, so it is tidied on each
  // reading; the store itself is changed only by RememberRecentProject.
  QStringList list = Settings().value(kRecentKey).toStringList();
  list.removeAll(QString());
  if (list.size() > kRecentProjects)
    list = list.mid(0, kRecentProjects);
  return list;
}

void RememberRecentProject(const QString &path) {
  if (path.isEmpty())
    return;
  const QString clean = Native(Clean(path));
  QStringList list = RecentProjects();
  // Removing before prepending moves a known project to the front without a duplicate: with A, B,
  // C stored, opening C gives C, A, B. The comparison is exact, hence the cleaned native form.
  list.removeAll(clean);
  list.prepend(clean);
  while (list.size() > kRecentProjects)
    list.removeLast();
  QSettings settings = Settings();
  settings.setValue(kRecentKey, list);
}

void FillRecentProjectsMenu(TMainForm1 &main, QMenu &menu) {
  // Clearing deletes the actions the menu owns together with their connections, so the menu can be
  // filled again each time.
  menu.clear();
  const QStringList list = RecentProjects();
  if (list.isEmpty()) {
    menu.addAction(QStringLiteral("(brak)"))->setEnabled(false);
    return;
  }
  int number = 1;
  for (const QString &path : list) {
    QAction *a = menu.addAction(QStringLiteral("&%1 %2").arg(number++).arg(path));
    a->setObjectName(QStringLiteral("RecentProject%1").arg(number - 1));
    a->setData(path);
    // A project that is gone would be created anew by opening it.
    a->setEnabled(QFileInfo(path).isFile());
    QObject::connect(a, &QAction::triggered, &main, [&main, path] {
      // Checked again on the click, as the file may have disappeared since the menu was filled.
      if (QFileInfo(path).isFile())
        main.OpenProject(path);
    });
  }
}

// ---- printing ----

TMyForm *PrintTarget(TMainForm1 &main) {
  // A statistics or table dialog in front is what the user sees, so it takes precedence over the
  // active child window. Any other modal or active window is passed over in favour of that child.
  QWidget *modal = QApplication::activeModalWidget();
  if (!modal)
    modal = QApplication::activeWindow();
  const QString modalClass = FormClassName(modal);
  if (modalClass == u"TStatDialog" || modalClass == u"TTabDialog")
    return qobject_cast<TMyForm *>(modal);
  return main.activeMyForm();
}

void ShowPrintPreview(TMainForm1 &main) {
  QPointer<TMyForm> form = PrintTarget(main);
  if (!form)
    return;
  const QString cls = FormClassName(form);
  if (cls != u"THistForm" && cls != u"TTableForm" && cls != u"TStatDialog" && cls != u"TTabDialog")
    return;
  // The same printer set-up as the print command, so the preview shows the paper.
  QPrinter printer(QPrinter::HighResolution);
  printer.setResolution(600);
  printer.setDocName(QStringLiteral("Dokument Vel-10 Monitor"));
  printer.setPageOrientation(QPageLayout::Landscape);
  // With a modal dialog open, the preview becomes its child and so stays above it.
  QWidget *parent = QApplication::activeModalWidget();
  QPrintPreviewDialog preview(&printer, parent ? parent : &main);
  preview.setObjectName(QStringLiteral("PrintPreviewDialog"));
  preview.setWindowTitle(QStringLiteral("Podgląd wydruku"));
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                   [form](QPrinter *target) {
                     // The preview asks for its pages again whenever the paper or orientation
                     // changes, so the form is drawn afresh each time and may be gone by then.
                     if (!form)
                       return;
                     QPainter painter;
                     // PrintView gets a painter that has not been started. If it is still active
                     // on return, it is ended here, before the preview uses the pages.
                     form->PrintView(target, &painter);
                     if (painter.isActive())
                       painter.end();
                   });
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    preview.resize(s.width() * 3 / 4, s.height() * 3 / 4);
  }
  preview.exec();
}

// ---- pictures ----

void DrawPicture(TMyForm &form, QPainter &p, const QSize &size, bool vector) {
  // All positions are fractions of the given size, so the same code serves a raster image and the
  // enlarged vector canvas.
  const int w = size.width(), h = size.height();
  p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  // The printed page's text is a sixtieth of the page height; the picture keeps that.
  QFont font(QStringLiteral("Arial CE"));
  // A height of 1500 gives 25 pixels; at 500 the division gives 8 and the lower limit of 9 applies
  // to keep the title legible.
  font.setPixelSize(std::max(9, h / 60));
  p.setFont(font);
  p.setPen(Qt::black);
  const QPoint at(w / 10, h / 25);
  p.drawText(QRect(at, QSize(w - at.x(), h - at.y())),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, form.windowTitle());
  const QString cls = FormClassName(&form);
  // The history draws its traces as lines for a printer and as a pixel layer otherwise;
  // a vector picture takes the printer's road. The printer is never started.
  std::unique_ptr<QPrinter> lines;
  if (vector)
    lines = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
  // The two dialogs get an explicit area: for 1000 by 500 the numbers are 50, 25, 950 and 425. The
  // other forms get the full size and fixed offsets of 10.
  if (cls == u"TStatDialog" || cls == u"TTabDialog")
    form.DrawView(p, int(0.05 * w), int(0.05 * h), int(0.95 * w), int(0.85 * h), false,
                  lines.get());
  else
    form.DrawView(p, w, h, 10, 10, false, lines.get());
}

// The suffix alone decides the format: ".svg" gives a vector file, anything else PNG. Returning
// before the commit discards the temporary file, so a file already at the path survives a failure.
bool SavePicture(TMyForm &form, const QString &path, const QSize &size) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(form.windowTitle());
    svg.setDescription(QStringLiteral("Vel Monitor"));
    QPainter p;
    if (!p.begin(&svg))
      return false;
    // Laid out on a canvas four times larger and scaled down, so that the lines drawn for
    // paper come out as fine as on a page rather than four pixels wide.
    constexpr int kScale = 4;
    // For a picture of 1000 by 600 the drawing happens on 4000 by 2400; its title font of 40 units
    // comes out 10 high.
    p.scale(1.0 / kScale, 1.0 / kScale);
    DrawPicture(form, p, size * kScale, true);
    // The generator writes its document when the painter ends, so this must happen before the
    // commit below.
    p.end();
  } else {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      // The inner block ends the painter before the image is saved.
      QPainter p(&image);
      DrawPicture(form, p, size, false);
    }
    if (!image.save(&file, "PNG"))
      return false;
  }
  return CommitSaveFile(file);
}

namespace {

// Width and height of the picture; the window's own size first.
bool AskPictureSize(QWidget *parent, QSize &size) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("PictureSizeDialog"));
  dialog.setWindowTitle(QStringLiteral("Rozmiar obrazu"));
  auto *form = new QFormLayout(&dialog);
  auto *width = new QSpinBox(&dialog);
  width->setObjectName(QStringLiteral("PictureWidth"));
  auto *height = new QSpinBox(&dialog);
  height->setObjectName(QStringLiteral("PictureHeight"));
  // The range must be set before the values: a spin box starts with a maximum of 99 and would cut
  // the size down to it. Sizes outside 200 to 10000 are pulled to the nearer limit.
  for (QSpinBox *box : {width, height}) {
    box->setRange(200, 10000);
    box->setSuffix(QStringLiteral(" px"));
  }
  width->setValue(size.width());
  height->setValue(size.height());
  form->addRow(QStringLiteral("&Szerokość:"), width);
  form->addRow(QStringLiteral("&Wysokość:"), height);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Anuluj"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // On cancel the caller's size stays unchanged.
  if (dialog.exec() != QDialog::Accepted)
    return false;
  size = QSize(width->value(), height->value());
  return true;
}

// "Dane: 2024-05-17 08:30:05" proposes "Dane_2024-05-17_08_30_05".
QString ProposedName(const QString &caption) {
  QString name = caption.trimmed();
  // Each unsuitable character is replaced singly, so "a/b: c" becomes "a_b__c".
  for (QChar &c : name)
    if (QStringLiteral("/\\?%*:|\"<> ").contains(c))
      c = u'_';
  return name.isEmpty() ? QStringLiteral("wykres") : name;
}

QString ProjectFolder() {
  return App().projectPath.isEmpty() ? QDir::homePath() : ProjectDirectory();
}

} // namespace

void ExportPictureCommand(TMainForm1 &main, TMyForm *form) {
  // A null form means the command applies to whatever would be printed. Table windows are not
  // accepted here, although the print preview takes them.
  QPointer<TMyForm> target = form ? form : PrintTarget(main);
  const QString cls = FormClassName(target);
  if (!target || (cls != u"THistForm" && cls != u"TStatDialog" && cls != u"TTabDialog"))
    return;
  QWidget *parent = QApplication::activeModalWidget();
  if (!parent)
    parent = &main;
  // Each dimension is raised on its own: a window of 640 by 600 proposes 800 by 600.
  QSize size = target->size().expandedTo(QSize(800, 500));
  if (!AskPictureSize(parent, size) || !target)
    return;
  QFileDialog dialog(parent, QStringLiteral("Zapisanie obrazu"), ProjectFolder());
  dialog.setObjectName(QStringLiteral("PictureFileDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = {QStringLiteral("Obraz PNG (*.png)"),
                               QStringLiteral("Obraz SVG (*.svg)")};
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QStringLiteral("png"));
  dialog.selectFile(ProposedName(target->windowTitle()) + QStringLiteral(".png"));
  // Keeps the suffix added to a bare name in step with the chosen format. The lambda refers to
  // local variables, which is sound because the dialog it is connected to lives in the same scope.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &filter) {
    dialog.setDefaultSuffix(filter == filters[1] ? QStringLiteral("svg") : QStringLiteral("png"));
  });
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // Done before the test for cancelling, so that leaving the dialog either way restores the
  // directory.
  QDir::setCurrent(App().startDirectory);
  if (!chosen || !target)
    return;
  QString path = dialog.selectedFiles().first();
  // The dialog adds its default suffix only to a name without one. "pomiar.v2" would pass
  // unchanged, so it becomes "pomiar.v2.png" here, and SavePicture then sees a suffix matching the
  // filter.
  if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) &&
      !path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
    path +=
        dialog.selectedNameFilter() == filters[1] ? QStringLiteral(".svg") : QStringLiteral(".png");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool saved = SavePicture(*target, path, size);
  // The cursor is restored before a message can appear.
  QApplication::restoreOverrideCursor();
  if (!saved)
    ShowError(parent,
              QStringLiteral("Nie można zapisać pliku ") + Native(path) + QStringLiteral("."));
}

void ExportHistoryCsvCommand(TMainForm1 &main) {
  auto *window = qobject_cast<THistForm *>(main.activeChild());
  if (!window)
    return;
  QPointer<THistForm> guard(window);
  // This refers into the window's own data, so it may be used after a dialog only once guard has
  // been checked.
  HistoryStruct &h = window->history();
  // The zoom level selects the pair of cursors below, so it is held within their arrays.
  const int z = std::clamp(h.zoomLevel, 0, kZoomLevels - 1);
  QMessageBox question(QMessageBox::Question, QStringLiteral("Eksport historii"),
                       QStringLiteral("Które próbki zapisać do pliku CSV?"), QMessageBox::NoButton,
                       &main);
  question.setObjectName(QStringLiteral("HistoryCsvRange"));
  QPushButton *between =
      question.addButton(QStringLiteral("&Między kursorami"), QMessageBox::AcceptRole);
  QPushButton *whole =
      question.addButton(QStringLiteral("&Cała historia"), QMessageBox::AcceptRole);
  question.addButton(QStringLiteral("&Anuluj"), QMessageBox::RejectRole);
  question.setDefaultButton(between);
  question.exec();
  if (!guard || (question.clickedButton() != between && question.clickedButton() != whole))
    return;
  int32_t first = 0, last = h.sampleCount - 1;
  // Both ends are included. The cursors may have crossed: 900 and 200 give samples 200 to 900. The
  // whole history runs from 0 to sampleCount - 1.
  if (question.clickedButton() == between) {
    first = std::min(h.cursorFirst[size_t(z)], h.cursorLast[size_t(z)]);
    last = std::max(h.cursorFirst[size_t(z)], h.cursorLast[size_t(z)]);
  }
  QFileDialog dialog(&main, QStringLiteral("Eksport historii"), ProjectFolder());
  dialog.setObjectName(QStringLiteral("HistoryCsvDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("Plik CSV (*.csv)"));
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  dialog.selectFile(ProposedName(window->windowTitle()) + QStringLiteral(".csv"));
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  QDir::setCurrent(App().startDirectory);
  if (!chosen || !guard)
    return;
  const QString path = dialog.selectedFiles().first();
  // The empty button text leaves out the cancel button, which is why the callback below returns
  // true throughout. The window appears only if the export is expected to exceed half a second.
  QProgressDialog progress(QStringLiteral("Zapisywanie próbek historii..."), QString(), 0, 1000,
                           &main);
  progress.setWindowTitle(QStringLiteral("Eksport historii"));
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(500);
  QSaveFile file(path);
  bool written = file.open(QIODevice::WriteOnly);
  written = written && WriteHistoryCsv(file, h, first, last, [&](int64_t done, int64_t rows) {
              // Progress is in thousandths, computed in 64 bits: 2500 of 10000 rows give 250. The
              // lower limit of 1 prevents division by zero when there are no rows.
              progress.setValue(int(done * 1000 / std::max<int64_t>(rows, 1)));
              QCoreApplication::processEvents();
              return true;
            });
  // Commits only if opening and writing both succeeded; otherwise the partial output is dropped
  // and an earlier file at the path is kept.
  written = written && CommitSaveFile(file);
  if (!written)
    file.cancelWriting();
  progress.reset();
  if (!written)
    ShowError(&main,
              QStringLiteral("Nie można zapisać pliku ") + Native(path) + QStringLiteral("."));
}

void ExportTableCsvCommand(TMainForm1 &main) {
  TProjForm *project = main.projectWindow();
  // The tree's current node chooses the table, not the active window. A node without an item, or
  // with an item of another kind, ends the command quietly.
  TreeNode *node = project ? ProjectTreeModel::nodeOf(project->TreeView->currentIndex()) : nullptr;
  auto *item = node ? dynamic_cast<TableStruct *>(node->item.get()) : nullptr;
  if (!item)
    return;
  TTableForm *window = nullptr;
  for (QMdiSubWindow *sub : main.mdiArea()->subWindowList(QMdiArea::CreationOrder)) {
    auto *form = qobject_cast<TTableForm *>(sub->widget());
    // Windows are matched by the item they show, and hidden ones do not count as open.
    if (form && form->GetItem() == item && sub->isVisible()) {
      window = form;
      break;
    }
  }
  // The results come from the open window, as in the text export.
  if (!window) {
    ShowError(&main, QStringLiteral("Najpierw należy otworzyć okno zestawienia."));
    return;
  }
  QPointer<TTableForm> guard(window);
  QFileDialog dialog(&main, QStringLiteral("Eksport zestawienia do CSV"), ProjectFolder());
  dialog.setObjectName(QStringLiteral("ExportZestawieniaCsv"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("Plik CSV (*.csv)"));
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  QString proposed = ProposedExportName(node->text);
  // Swaps a three-letter extension while keeping its dot: a name ending in ".txt" ends in ".csv".
  proposed.chop(3);
  dialog.selectFile(proposed + QStringLiteral("csv"));
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  QDir::setCurrent(App().startDirectory);
  if (!chosen || !guard)
    return;
  const QString path = dialog.selectedFiles().first();
  // The records and totals are read only now, so they reflect the window's state after the dialog
  // closed.
  if (!WriteFileAtomically(path, TableCsv(FieldsOf(guard->records()), guard->totals())))
    ShowError(&main,
              QStringLiteral("Nie można zapisać pliku ") + Native(path) + QStringLiteral("."));
}
