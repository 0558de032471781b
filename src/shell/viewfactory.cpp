/*
 * Turns a data item into a window in the main form: the installed lambda picks the form by the
 * item's dynamic type, and ShowDataWindow wraps and shows it.
 */
#include "shell/viewfactory.h"

#include "data/appstate.h"
#include "data/tableitem.h"
#include "shell/mainform.h"
#include "views/summform.h"
#include "views/tabform.h"

#include <QMdiSubWindow>

QObject *ShowDataWindow(QWidget *form) {
  TMainForm1 *main = MainForm();
  if (!main || !form)
    return nullptr;
  QMdiSubWindow *sub = main->AddSubWindow(form);
  sub->show();
  main->UpdateCommandStates();
  return form;
}

void InstallViewFactory() {
  App().viewFactory = [](AnyStruct &item, const QString &caption) -> QObject * {
    // Checked before a form is built, so without a main form nothing is created.
    TMainForm1 *main = MainForm();
    if (!main)
      return nullptr;
    // One branch per kind of item; the windows of the other kinds join here.
    if (auto *table = dynamic_cast<TableStruct *>(&item))
      return ShowDataWindow(new TTableForm(nullptr, table, caption));
    if (auto *summary = dynamic_cast<SummaryStruct *>(&item))
      return ShowDataWindow(CreateSummaryWindow(nullptr, summary, caption));
    // An item of neither kind opens no window.
    return nullptr;
  };
}
