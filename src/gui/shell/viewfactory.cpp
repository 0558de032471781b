#include "gui/shell/viewfactory.h"

#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/player/playerform.h"
#include "gui/shell/mainform.h"
#include "gui/windows/histform.h"
#include "gui/windows/summform.h"
#include "gui/windows/tabform.h"

#include <QMdiSubWindow>
#include <QMenu>

namespace {

// The history window asks the main window for its pop-up menu and for fresh enabling.
QObject *ShowHistoryWindow(TMainForm1 *main, HistoryStruct &history, const QString &caption) {
  auto *form = new THistForm(nullptr, history, caption);
  QObject::connect(form, &THistForm::zoomStateChanged, main,
                   [main](bool, bool) { main->UpdateCommandStates(); });
  QObject::connect(form, &THistForm::eventClicked, main,
                   [main, form](int index) { PlayHistoryEvent(main, *form, index); });
  QObject::connect(form, &THistForm::cancelCutMenuRequested, main,
                   [main](const QPoint &at, const CancelCutMenuState &state) {
                     main->CancelCutItem->setEnabled(state.cancelCut);
                     main->AdjustCursItem->setEnabled(state.adjustCurs);
                     main->MainZoomInItem->setEnabled(state.zoomIn);
                     main->MainZoomOutItem->setEnabled(state.zoomOut);
                     main->MainNoZoomItem->setEnabled(state.noZoom);
                     main->AddCutItem->setEnabled(state.addCut);
                     main->CancelCutMenu->popup(at);
                   });
  return ShowDataWindow(form);
}

} // namespace

QObject *ShowDataWindow(QWidget *form) {
  TMainForm1 *main = MainForm();
  if (!main || !form)
    return nullptr;
  // A window opens at the size it was made with, as the whole window with its frame; the
  // sub-window would otherwise shrink it to its contents' hint.
  const QSize designed = form->size();
  QMdiSubWindow *sub = main->AddSubWindow(form);
  sub->resize(designed.expandedTo(sub->minimumSizeHint()));
  sub->show();
  main->UpdateCommandStates();
  return form;
}

void InstallViewFactory() {
  App().viewFactory = [](AnyStruct &item, const QString &caption) -> QObject * {
    TMainForm1 *main = MainForm();
    if (!main)
      return nullptr;
    // One branch per kind of item; the windows of the other kinds join here.
    if (auto *history = dynamic_cast<HistoryStruct *>(&item))
      return ShowHistoryWindow(main, *history, caption);
    if (auto *table = dynamic_cast<TableStruct *>(&item))
      return ShowDataWindow(new TTableForm(nullptr, table, caption));
    if (auto *summary = dynamic_cast<SummaryStruct *>(&item))
      return ShowDataWindow(CreateSummaryWindow(nullptr, summary, caption));
    return nullptr;
  };
}
