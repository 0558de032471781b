#include "gui/shell/vel10mon.h"

#include "gui/shell/mainform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

TMyForm::TMyForm(QWidget *parent) : QDialog(parent) {
  setMinimumSize(400, 280);
  // Inside a sub-window the form is an ordinary child widget.
  if (parent)
    setWindowFlags(Qt::Widget);
}

QMdiSubWindow *TMyForm::subWindow() const {
  for (QWidget *w = parentWidget(); w; w = w->parentWidget())
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
      return sub;
  return nullptr;
}

bool TMyForm::CloseWindow() {
  if (QMdiSubWindow *sub = subWindow())
    return sub->close();
  return close();
}

void TMyForm::reject() {
  if (QMdiSubWindow *sub = subWindow()) {
    // The sub-window's close closes this form in turn; a close already under way
    // finishes by itself.
    if (!closed_)
      sub->close();
    return;
  }
  QDialog::reject();
}

void TMyForm::closeEvent(QCloseEvent *event) {
  if (!subWindow()) {
    // A modal dialog closes as dialogs do: by rejecting.
    QDialog::closeEvent(event);
    return;
  }
  // Inside a sub-window the close comes from the sub-window (its close button, its menu,
  // Ctrl+F4, Escape through reject, the close command): it is accepted here, since the
  // dialog's own handler would reject, close the sub-window again and be ignored.
  event->accept();
  if (closed_)
    return;
  closed_ = true;
  FormClose();
  emit formClosed();
}

void TMyForm::PrintView(QPrinter *printer, QPainter *painter) {
  QWidget *active = QApplication::activeModalWidget();
  if (!active)
    active = QApplication::activeWindow();
  const QString activeClass = active ? FormClassName(active) : QString();

  if (!painter->isActive()) {
    printer->setPageOrientation(QPageLayout::Landscape);
    if (!painter->begin(printer))
      return;
  }
  const int width = printer->width();
  const int height = printer->height();

  QFont font(QStringLiteral("Arial CE"));
  font.setPointSize(std::max(1, height / 500));
  painter->setFont(font);
  painter->setPen(Qt::black);
  // The caption's top-left corner stands at the point, as text output does on a canvas.
  const QPoint at(width / 10, height / 25);
  painter->drawText(QRect(at, QSize(width - at.x(), height - at.y())),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, windowTitle());

  // A graph dialog printed from the print preview is not the active window then, but is
  // laid out as one all the same.
  const QString ownClass = FormClassName(this);
  if (activeClass == u"TStatDialog" || activeClass == u"TTabDialog" || ownClass == u"TStatDialog" ||
      ownClass == u"TTabDialog") {
    DrawView(*painter, int(0.05 * width), int(0.05 * height), int(0.95 * width), int(0.85 * height),
             false, printer);
  } else {
    DrawView(*painter, width, height, 10, 10, false, printer);
  }
}

TMyForm *FindItemWindow(const AnyStruct *item) {
  TMainForm1 *main = MainForm();
  if (!main || !item)
    return nullptr;
  for (QMdiSubWindow *sub : main->mdiArea()->subWindowList(QMdiArea::CreationOrder)) {
    auto *form = qobject_cast<TMyForm *>(sub->widget());
    if (!form)
      continue;
    const QString cls = FormClassName(form);
    if ((cls == u"THistForm" || cls == u"TSummForm") && form->GetItem() == item)
      return form;
  }
  return nullptr;
}

bool ExecPrintDialog(QPrinter &printer, QWidget *parent) {
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(QStringLiteral("Drukowanie"));
  // Where no printer is installed the dialog still offers printing to a PDF file.
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  return dialog.exec() == QDialog::Accepted;
}
