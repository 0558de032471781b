// The commands of the main window's Widok menu.
#include "gui/shell/mainform.h"

#include "gui/windows/assessdlg.h"
#include "gui/windows/histform.h"
#include "gui/windows/statdlg.h"
#include "gui/windows/tabdlg.h"
#include "gui/windows/tabform.h"
#include "gui/windows/tedlg.h"

// The zoom and cut-area commands act on the active history window, whichever road
// they come by; the window's own guards hold at levels 0 and 31.
void TMainForm1::ZoomInBtnClick() {
  // activeChild may be a window of another class or none; qobject_cast then gives null and the
  // zoom is skipped. UpdateCommandStates runs either way, so the enabling is refreshed after a new
  // zoom level.
  if (auto *hist = qobject_cast<THistForm *>(activeChild()))
    hist->ZoomIn();
  UpdateCommandStates();
}

void TMainForm1::ZoomOutBtnClick() {
  if (auto *hist = qobject_cast<THistForm *>(activeChild()))
    hist->ZoomOut();
  UpdateCommandStates();
}

void TMainForm1::NoZoomBtnClick() {
  if (auto *hist = qobject_cast<THistForm *>(activeChild()))
    hist->ZoomWhole();
  UpdateCommandStates();
}

void TMainForm1::CutBtnClick() {
  if (auto *hist = qobject_cast<THistForm *>(activeChild()))
    hist->AddCutAreaAtCursors();
}

void TMainForm1::CancelCutItemClick() {
  if (auto *hist = qobject_cast<THistForm *>(activeChild()))
    hist->CancelCutArea();
}

void TMainForm1::AdjustCursItemClick() {
  if (auto *hist = qobject_cast<THistForm *>(activeChild()))
    hist->SpreadCursors();
}

void TMainForm1::TeItemClick() {
  TMyForm *active = activeMyForm();
  const QString cls = FormClassName(active);
  if (cls != u"THistForm" && cls != u"TTableForm")
    return;
  // FormShow hands the dialog its window first, since exec blocks until the dialog is closed. The
  // command states are refreshed only after that.
  TeDialog->FormShow(active);
  TeDialog->exec();
  UpdateCommandStates();
}

// Shared by CumItemClick (mode 0) and LevItemClick (mode 1). The mode and the history are set
// before exec blocks; the dynamic_cast passes null if the window's item is not a HistoryStruct.
void TMainForm1::showDistribution(int mode) {
  TMyForm *active = activeMyForm();
  if (FormClassName(active) != u"THistForm")
    return;
  StatDialog->SetMode(mode);
  StatDialog->FormShow(dynamic_cast<HistoryStruct *>(active->GetItem()), active->windowTitle());
  StatDialog->exec();
  UpdateCommandStates();
}

void TMainForm1::CumItemClick() {
  showDistribution(0);
}

void TMainForm1::LevItemClick() {
  showDistribution(1);
}

void TMainForm1::TabGraphItemClick() {
  auto *table = qobject_cast<TTableForm *>(activeChild());
  if (!table)
    return;
  TabDialog->FormShow(table);
  TabDialog->exec();
  UpdateCommandStates();
}

void TMainForm1::AssessItemClick() {
  // OpenAssessDialog shows its dialog and returns while it is still open, so code placed after
  // this call would not wait for the user.
  if (auto *table = qobject_cast<TTableForm *>(activeChild()))
    OpenAssessDialog(table, this);
}
