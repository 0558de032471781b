/*
 * Lets the user pick a meter from a short list. The constructor leaves the list empty, so
 * FillMeasuresList has to run before the dialog is shown; OK and a double-click accept, Cancel
 * rejects, and selectedEntry then gives the choice as text.
 */
#include "gui/meter/measdlg.h"

#include <QListWidget>
#include <QPushButton>

// These texts are both what the list shows and what selectedEntry returns, so changing one changes
// the value the caller receives.
const QString TMeasureDialog::kVel10Entry = QStringLiteral("VEL-10");
const QString TMeasureDialog::kVel10v2Entry = QStringLiteral("v10v2mon");
const QString TMeasureDialog::kPxm30Entry = QStringLiteral("pxm30mon");

TMeasureDialog::TMeasureDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MeasureDialog"));
  setWindowTitle(QStringLiteral("Wybór miernika"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(186, 214);

  MeasuresListBox = new QListWidget(this);
  MeasuresListBox->setObjectName(QStringLiteral("MeasuresListBox"));
  MeasuresListBox->setGeometry(8, 8, 170, 160);
  connect(MeasuresListBox, &QListWidget::itemDoubleClicked, this,
          &TMeasureDialog::MeasuresListBoxDblClick);

  OKBtn = new QPushButton(QStringLiteral("&OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setGeometry(8, 178, 81, 27);
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

  CancelBtn = new QPushButton(QStringLiteral("&Anuluj"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setGeometry(97, 178, 81, 27);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TMeasureDialog::FillMeasuresList() {
  MeasuresListBox->clear();
  MeasuresListBox->addItems({kVel10Entry, kVel10v2Entry, kPxm30Entry});
  // Three rows of 18 pixels take 54 of the list's 160, so it needs no scrolling.
  for (int i = 0; i < MeasuresListBox->count(); ++i)
    MeasuresListBox->item(i)->setSizeHint(QSize(0, 18));
  if (MeasuresListBox->count() == 0)
    return false;
  // With the first row current, OK without a click chooses kVel10Entry.
  MeasuresListBox->setCurrentRow(0);
  return true;
}

QString TMeasureDialog::selectedEntry() const {
  const QListWidgetItem *item = MeasuresListBox->currentItem();
  return item ? item->text() : QString();
}

void TMeasureDialog::MeasuresListBoxDblClick(QListWidgetItem *) {
  accept();
}
