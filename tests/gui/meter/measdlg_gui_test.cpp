/*
 * Checks the meter choice dialog on its own: FillMeasuresList fills the list and preselects the
 * first entry, selectedEntry reads the choice, and a double click or a button ends the dialog. No
 * port or main window is needed.
 */
#include "gui/meter/measdlg.h"

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(MeasureDialogTest, ListsOneEntryPerMeterWithTheFirstPreselected) {
  TMeasureDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wybór miernika"));
  EXPECT_EQ(dialog.size(), QSize(186, 214));
  ASSERT_TRUE(dialog.FillMeasuresList());
  ASSERT_EQ(dialog.MeasuresListBox->count(), 3);
  EXPECT_EQ(dialog.MeasuresListBox->item(0)->text(), QStringLiteral("VEL-10"));
  EXPECT_EQ(dialog.MeasuresListBox->item(1)->text(), QStringLiteral("v10v2mon"));
  EXPECT_EQ(dialog.MeasuresListBox->item(2)->text(), QStringLiteral("pxm30mon"));
  EXPECT_EQ(dialog.selectedEntry(), QStringLiteral("VEL-10"));
  EXPECT_EQ(dialog.OKBtn->text(), QStringLiteral("&OK"));
  EXPECT_TRUE(dialog.OKBtn->isDefault());
  EXPECT_EQ(dialog.CancelBtn->text(), QStringLiteral("&Anuluj"));

  // Filled anew each time: a changed choice does not survive.
  dialog.MeasuresListBox->setCurrentRow(2);
  ASSERT_TRUE(dialog.FillMeasuresList());
  EXPECT_EQ(dialog.MeasuresListBox->count(), 3);
  EXPECT_EQ(dialog.selectedEntry(), QStringLiteral("VEL-10"));
}

TEST(MeasureDialogTest, DoubleClickAndOkAcceptCancelRejects) {
  TMeasureDialog dialog;
  dialog.FillMeasuresList();
  dialog.show();
  dialog.MeasuresListBox->setCurrentRow(1);
  // The signal is emitted directly, without a mouse event that would move the selection, so the
  // row is set beforehand.
  emit dialog.MeasuresListBox->itemDoubleClicked(dialog.MeasuresListBox->item(1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.selectedEntry(), QStringLiteral("v10v2mon"));

  // The results alternate from accepted to rejected and back, so a button that did nothing would
  // leave the previous result and fail.
  dialog.show();
  dialog.CancelBtn->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  dialog.show();
  dialog.OKBtn->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
