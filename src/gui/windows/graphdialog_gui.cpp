/*
 * Gives the two graph dialogs their common look, text drawing, button row and scroll arithmetic.
 * The functions keep no state: they work on the dialog, painter or buttons handed to them.
 * Printing and preview are passed on to the main window by method name, while the picture export
 * gets the dialog itself. PlaceGraphButtons must run before PlaceGraphExtraButtons, which takes
 * its position and sizes from the print button.
 */
#include "gui/windows/graphdialog_gui.h"

#include "core/items/appstate.h"
#include "gui/shell/desktopcmds.h"
#include "gui/shell/mainform.h"
#include "gui/shell/vel10mon.h"

#include <QAbstractSlider>
#include <QDialog>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

// Measures the text and works out its top left corner from the anchor. With a text 40 wide,
// anchored right at x = 100, w is 42 and drawing starts at 58. Anything but AlignBottom counts as
// top; there is no vertical centring.
void DrawAnchored(QPainter &p, double x, double y, Qt::Alignment align, const QString &text) {
  const QFontMetrics fm = p.fontMetrics();
  const int w = fm.horizontalAdvance(text) + 2;
  const int h = fm.height();
  double left = x, top = y;
  if (align & Qt::AlignRight)
    left = x - w;
  else if (align & Qt::AlignHCenter)
    left = x - w / 2.0;
  if (align & Qt::AlignBottom)
    top = y - h;
  p.drawText(QRectF(left, top, w, h), Qt::AlignLeft | Qt::AlignTop, text);
}

// Parts 30, 20 and 10 wide centred at 100 start at 70, 100 and 120.
void DrawCentredWithBold(QPainter &p, double x, double y, const QString &before,
                         const QString &bold, const QString &after) {
  const QFont normal = p.font();
  QFont heavy = normal;
  heavy.setBold(true);
  const int wa = p.fontMetrics().horizontalAdvance(before);
  const int wc = p.fontMetrics().horizontalAdvance(after);
  // Bold text is wider, so it is measured in its own font, and for the painter's device, so that
  // the widths also hold on a printer.
  const int wb = QFontMetrics(heavy, p.device()).horizontalAdvance(bold);
  const double left = x - (wa + wb + wc) / 2.0;
  DrawAnchored(p, left, y, Qt::AlignLeft, before);
  p.setFont(heavy);
  DrawAnchored(p, left + wa, y, Qt::AlignLeft, bold);
  p.setFont(normal);
  DrawAnchored(p, left + wa + wb, y, Qt::AlignLeft, after);
}

void SetUpGraphDialog(QDialog &dialog) {
  // Replaces the whole set of flags. Qt hides a visible window when its flags change, so this
  // belongs before the dialog is shown.
  dialog.setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                        Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  dialog.setFont(f);
  QPalette pal = dialog.palette();
  pal.setColor(QPalette::Window, Qt::white);
  dialog.setPalette(pal);
  dialog.setAutoFillBackground(true);
}

// In a dialog 400 wide with buttons of 75, OK stands at 124 and the print button at 201, two
// pixels apart.
void PlaceGraphButtons(QDialog &dialog, QPushButton &ok, QPushButton &print) {
  ok.adjustSize();
  print.resize(ok.size());
  const int cw = dialog.width(), ch = dialog.height();
  ok.move(cw / 2 - ok.width() - 1, ch - ok.height() - 15);
  print.move(cw / 2 + 1, ok.y());
}

// With 200 samples a page is 10: paging on from 195 gives 205, held to 199. Below 20 samples a
// page is 0 and paging stays put; an empty series gives 0. Actions other than pages and single
// steps take the position as given.
int ScrolledPosition(int action, int position, int current, int count) {
  const int page = count / 20;
  int next = position;
  if (action == QAbstractSlider::SliderPageStepSub)
    next = current - page;
  else if (action == QAbstractSlider::SliderPageStepAdd)
    next = current + page;
  else if (action == QAbstractSlider::SliderSingleStepSub)
    next = current - 1;
  else if (action == QAbstractSlider::SliderSingleStepAdd)
    next = current + 1;
  return std::clamp(next, 0, std::max(0, count - 1));
}

void RunMainPrintCommand() {
  // Without a main window the command does nothing.
  if (App().mainWindow)
    QMetaObject::invokeMethod(App().mainWindow, "PrintItemClick");
}

// The buttons are children of the dialog and are deleted with it; the caller gets plain pointers.
// The dialog is also the context of both connections, so the reference captured below is not used
// after its end.
void AddGraphExtraButtons(TMyForm &dialog, QPushButton *&preview, QPushButton *&picture) {
  preview = new QPushButton(QStringLiteral("Pod&gląd wydruku"), &dialog);
  preview->setObjectName(QStringLiteral("PreviewBtn"));
  picture = new QPushButton(QStringLiteral("Zapisz o&braz..."), &dialog);
  picture->setObjectName(QStringLiteral("PictureBtn"));
  QObject::connect(preview, &QPushButton::clicked, &dialog, [] {
    if (App().mainWindow)
      QMetaObject::invokeMethod(App().mainWindow, "PrintPreviewItemClick");
  });
  QObject::connect(picture, &QPushButton::clicked, &dialog, [&dialog] {
    if (TMainForm1 *main = MainForm())
      ExportPictureCommand(*main, &dialog);
  });
}

void PlaceGraphExtraButtons(const QPushButton &print, QPushButton &preview, QPushButton &picture) {
  int x = print.x() + print.width() + 12;
  for (QPushButton *b : {&preview, &picture}) {
    // At least as wide as the print button, wider when the text needs it.
    b->resize(std::max(b->sizeHint().width(), print.width()), print.height());
    b->move(x, print.y());
    x += b->width() + 2;
  }
}
