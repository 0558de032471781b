/*
 * Lets the user set the exposure time Te of one window in hours and minutes. FormShow keeps the
 * active window and fills both edits from it, and OKBtnClick parses the texts and writes Te back
 * in seconds, so FormShow has to run before OK. A history window is read and written through its
 * item, while a table window goes through the shared hooks, which know its selected row. The
 * arrows are held to a range by each edit, and before every step the dialog adjusts both lower
 * limits so that stepping cannot reach 0:00.
 */
#include "gui/windows/tedlg.h"

#include "core/items/items.h"
#include "gui/shell/vel10mon.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Skips one leading plus because from_chars takes no sign for an unsigned value; "-1", an empty
// text and a number too big for unsigned give none.
std::optional<unsigned> ParseUnsigned(const QString &text) {
  const QByteArray bytes = text.trimmed().toLatin1();
  unsigned v = 0;
  const char *b = bytes.constData();
  const char *e = b + bytes.size();
  if (b != e && *b == '+')
    ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p == b)
    return std::nullopt;
  return v;
}

// Compares the exact class name, so the table window's header is not needed here; a class derived
// from it would not match.
bool IsTableWindow(const TMyForm *form) {
  return form && qstrcmp(form->metaObject()->className(), "TTableForm") == 0;
}

} // namespace

TeEdit::TeEdit(QWidget *parent) : QLineEdit(parent) {
  auto arrow = [this](Qt::ArrowType type, int steps) {
    auto *b = new QToolButton(this);
    b->setArrowType(type);
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::ArrowCursor);
    b->setIconSize(QSize(7, 7));
    connect(b, &QToolButton::clicked, this, [this, steps] { stepBy(steps); });
    return b;
  };
  UpButton = arrow(Qt::UpArrow, 1);
  DownButton = arrow(Qt::DownArrow, -1);
  setTextMargins(0, 0, 16, 0);
}

// Raises the upper limit to the lower one if needed, since std::clamp requires ordered bounds.
// Only the position is clamped; the text stays as typed.
void TeEdit::setRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  position_ = std::clamp(position_, minimum_, maximum_);
}

void TeEdit::setMinimum(int minimum) {
  setRange(minimum, maximum_);
}

// A typed number below the minimum still counts, which lets UpDown1Changing see a typed 0. With
// range 0 to 23, last position 8 and text "30", the result is 8, so the next Up writes 9.
int TeEdit::value() const {
  const auto typed = ParseUnsigned(text());
  if (typed && *typed <= unsigned(maximum_))
    return int(*typed);
  return position_;
}

void TeEdit::setValue(int value) {
  position_ = std::clamp(value, minimum_, maximum_);
  setText(QString::number(position_));
}

void TeEdit::stepBy(int steps) {
  // Has to run before the new value is clamped, because it may move the minimum: at 1:00, Down on
  // the hours first gets minimum 1 and stays at 1.
  if (beforeStep)
    beforeStep();
  setValue(value() + steps);
  selectAll();
}

void TeEdit::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    stepBy(event->key() == Qt::Key_Up ? 1 : -1);
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TeEdit::resizeEvent(QResizeEvent *event) {
  QLineEdit::resizeEvent(event);
  const int w = 15;
  // For an odd height the lower button takes the spare pixel: at height 21 the upper one is 9 high
  // and the lower one 10.
  const int h = height() / 2;
  UpButton->setGeometry(width() - w - 1, 1, w, h - 1);
  DownButton->setGeometry(width() - w - 1, h, w, height() - h - 1);
}

std::optional<TeValue> ParseTe(const QString &hours, const QString &minutes) {
  const auto h = ParseUnsigned(hours);
  const auto m = ParseUnsigned(minutes);
  if (!h || !m || (*h == 0 && *m == 0) || *h >= 24 || *m >= 60)
    return std::nullopt;
  return TeValue{*h, *m};
}

// One set of hooks serves all dialogs; it is created on the first call, so it can be filled before
// a dialog exists.
TTeDialog::TableHooks &TTeDialog::tableHooks() {
  static TableHooks hooks;
  return hooks;
}

TTeDialog::TTeDialog(QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Czas narażenia na hałas Te"));
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  setFont(f);

  Label1 = new QLabel(QStringLiteral("&Godzin:"), this);
  Edit1 = new TeEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setRange(0, 23);
  Edit1->setValue(8);
  Label1->setBuddy(Edit1);
  Label2 = new QLabel(QStringLiteral("&Minut:"), this);
  Edit2 = new TeEdit(this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setRange(0, 59);
  Edit2->setValue(0);
  Label2->setBuddy(Edit2);
  Edit1->beforeStep = [this] { UpDown1Changing(); };
  Edit2->beforeStep = [this] { UpDown1Changing(); };

  OKBtn = new QPushButton(QStringLiteral("&OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("&Anuluj"), this);
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    OKBtnClick();
    accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto *grid = new QGridLayout(this);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Edit1, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(Edit2, 1, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  grid->addLayout(buttons, 2, 0, 1, 2);
  setFixedSize(std::max(252, sizeHint().width()), std::max(103, sizeHint().height()));
}

void TTeDialog::UpDown1Changing() {
  Edit1->setMinimum(Edit2->value() == 0 ? 1 : 0);
  Edit2->setMinimum(Edit1->value() == 0 ? 1 : 0);
}

// Lower limits left by earlier steps are cleared before filling, or a stored 0:30 could show as
// 1:30. Without a selected row or an item the edits keep their former values.
void TTeDialog::FormShow(TMyForm *active) {
  active_ = active;
  // The limits only guard the arrows; typed text is checked on OK.
  Edit1->setMinimum(0);
  Edit2->setMinimum(0);
  if (IsTableWindow(active)) {
    if (tableHooks().read)
      if (auto te = tableHooks().read(active)) {
        Edit1->setValue(int(std::min(te->hours, 23u)));
        Edit2->setValue(int(std::min(te->minutes, 59u)));
      }
  } else if (active && active->GetItem()) {
    const double raw = active->GetItem()->exposureTime;
    // The bounds keep the conversion to long defined for NaN or huge values. 27000 s gives 7 and
    // 30; odd seconds are dropped.
    const long te = std::isfinite(raw) && raw > 0 && raw < 1e9 ? long(std::trunc(raw)) : 0;
    Edit1->setValue(int(std::min<long>(te / 3600, 23)));
    Edit2->setValue(int((te % 3600) / 60));
  }
  Edit1->setFocus();
  Edit1->selectAll();
}

void TTeDialog::OKBtnClick() {
  const auto te = ParseTe(Edit1->text(), Edit2->text());
  if (!te || !active_ || !active_->GetItem())
    return;
  // 7:30 is stored as 27000 s. A table window then takes the value through its hook and skips the
  // recalculation below.
  active_->GetItem()->exposureTime = double(te->hours) * 3600 + double(te->minutes) * 60;
  if (IsTableWindow(active_)) {
    if (tableHooks().write)
      tableHooks().write(active_, *te);
    return;
  }
  active_->Recalculate();
  active_->update();
}
