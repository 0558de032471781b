#pragma once
// The base of every data window and of the two graph dialogs.

#include <QDialog>

class AnyStruct;
class QPainter;
class QPrinter;

// The program's print dialog on an already set-up printer: printing to a PDF file is offered,
// since most desktops here have no printer. False when the user cancels.
bool ExecPrintDialog(QPrinter &printer, QWidget *parent);

class TMyForm : public QDialog {
  Q_OBJECT
public:
  explicit TMyForm(QWidget *parent = nullptr);

  virtual void Recalculate() {}
  virtual AnyStruct *GetItem() const { return nullptr; }
  // Prints the window on one landscape page of an already set-up printer job; the
  // caller ends the document.
  virtual void PrintView(QPrinter *printer, QPainter *painter);
  // p1..p4: width, height, margins in percent (MDI windows) or the drawing rectangle
  // (the two graph dialogs). printer is null on screen.
  virtual void DrawView(QPainter &canvas, int p1, int p2, int p3, int p4, bool onScreen,
                        QPrinter *printer) {
    Q_UNUSED(canvas)
    Q_UNUSED(p1)
    Q_UNUSED(p2)
    Q_UNUSED(p3)
    Q_UNUSED(p4)
    Q_UNUSED(onScreen)
    Q_UNUSED(printer)
  }

  // The MDI sub-window holding this form, or null for a modal dialog.
  class QMdiSubWindow *subWindow() const;
  // Closes the window the user sees: the sub-window around the form, or the form itself.
  bool CloseWindow();

public slots:
  // Inside a sub-window, closing the form closes the sub-window.
  void reject() override;

signals:
  // Sent once, when the window has closed and before it is freed.
  void formClosed();

protected:
  // Runs once when the window closes; the window is freed after it.
  virtual void FormClose() {}
  void closeEvent(QCloseEvent *event) override;

private:
  bool closed_ = false;
};

// The first history or summary window (in the frame's order) showing the item.
TMyForm *FindItemWindow(const AnyStruct *item);
