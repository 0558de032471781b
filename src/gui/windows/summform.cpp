/*
 * Shows the totals of one SummaryStruct as painted text, with its remarks in an editor below. The
 * window does not own the item, which must be valid and outlive it. Drawing builds the text anew
 * from the item and refreshes copyText on the way. When the editor loses the focus or the MDI
 * window stops being active, FormDeactivate compares the editor with the item's notes and, if
 * needed, stores them and rewrites the data file.
 */
#include "gui/windows/summform.h"

#include "core/items/items.h"
#include "core/layout/summtext.h"
#include "gui/shell/msgbox.h"

#include <QEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>

TSummForm::TSummForm(QWidget *owner, SummaryStruct *item, const QString &caption)
    : TMyForm(owner), item_(item) {
  setWindowTitle(caption);
  setAttribute(Qt::WA_DeleteOnClose);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  QFont f(QStringLiteral("System"));
  f.setPixelSize(13);
  setFont(f);

  RichEdit = new QPlainTextEdit(this);
  RichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // RemarkLines splits at the same character, so unchanged text compares equal to the notes later.
  RichEdit->setPlainText(item_->notes.join(QLatin1Char('\n')));
  RichEdit->installEventFilter(this);
  Label = new QLabel(QStringLiteral("&Uwagi:"), this);
  Label->setBuddy(RichEdit);
  FormCreate();
}

TSummForm *CreateSummaryWindow(QWidget *owner, SummaryStruct *item, const QString &caption) {
  auto *form = new TSummForm(owner, item, caption);
  form->copyText.clear();
  return form;
}

AnyStruct *TSummForm::GetItem() const {
  return item_;
}

// The editor starts below the space for the painted lines: a text height of 16 and 3 columns give
// 16 * (3 + 5) + 10 = 138. resizeEvent keeps this top and changes just the width and height.
void TSummForm::FormCreate() {
  resize(400, 300);
  const int h = fontMetrics().height();
  const int top = h * (item_->columnCount + 5) + 10;
  RichEdit->setGeometry(0, top, width(), std::max(0, height() - top));
  Label->adjustSize();
  Label->move(0, top - Label->height());
}

void TSummForm::resizeEvent(QResizeEvent *event) {
  TMyForm::resizeEvent(event);
  const int top = RichEdit->y();
  RichEdit->setGeometry(RichEdit->x(), top, width() - RichEdit->x(), std::max(0, height() - top));
}

void TSummForm::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setFont(font());
  DrawView(p, width(), height(), 0, 0, true, nullptr);
}

void TSummForm::DrawView(QPainter &canvas, int, int, int, int, bool, QPrinter *) {
  const SummaryText t = BuildSummaryText(*item_);
  const QFontMetrics fm = canvas.fontMetrics();
  auto draw = [&](int x, int y, const QString &text) {
    canvas.drawText(QRect(x, y, 10000, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
  };
  canvas.setPen(Qt::black);
  int y = 0;
  draw(0, y, t.firstLine);
  if (!t.filterText.isEmpty())
    draw(200, y, t.filterText);
  for (const SummaryLine &line : t.lines) {
    y += fm.height();
    draw(0, y, line.label);
    draw(line.valueX, y, line.value);
  }
  copyText = t.copyText;
}

// Empty text gives an empty list rather than one empty line, so an item without notes does not
// count as edited. One trailing line break is dropped: "a" followed by a break gives just "a".
QStringList TSummForm::RemarkLines() const {
  const QString text = RichEdit->toPlainText();
  if (text.isEmpty())
    return {};
  QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.size() > 1 && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

void TSummForm::FormDeactivate() {
  const QStringList lines = RemarkLines();
  // Only an edit is worth a rewrite: a file from a meter or another program stays as it is.
  // A write that failed before is tried again, and told again only with a new edit.
  const bool edited = lines != item_->notes;
  if (!edited && !DataFileWritePending(*item_))
    return;
  // The notes are stored before the write and stay there if it fails. The next call then finds no
  // edit, so it retries the pending write without a second message.
  item_->notes = lines;
  const int result = SaveDataFile(*item_);
  if (!edited)
    return;
  if (result == kSaveRefusedPartial)
    ShowError(this, QStringLiteral("Uwag nie można zapisać w pliku danych, ponieważ plik nie "
                                   "został wczytany do końca. Uwagi pozostają w projekcie do "
                                   "jego zamknięcia."));
  else if (result < 0)
    ShowError(this, QStringLiteral("Nie można zapisać uwag w pliku danych. Zapis zostanie "
                                   "ponowiony przy następnym opuszczeniu okna i przy "
                                   "zamknięciu projektu."));
}

bool TSummForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == RichEdit && event->type() == QEvent::FocusOut)
    FormDeactivate();
  return TMyForm::eventFilter(watched, event);
}

void TSummForm::showEvent(QShowEvent *event) {
  TMyForm::showEvent(event);
  QMdiSubWindow *sub = subWindow();
  // The subwindow is looked up when the form is shown, since it may not exist yet during
  // construction. The flag keeps repeated shows from connecting the handler again.
  if (sub && !watchingSubWindow_) {
    watchingSubWindow_ = true;
    connect(sub, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates oldState, Qt::WindowStates newState) {
              // Just the change from active to inactive counts; other state changes, such as
              // maximizing, do not store anything.
              if ((oldState & Qt::WindowActive) && !(newState & Qt::WindowActive))
                FormDeactivate();
            });
  }
}
