// The commands of the main window's Edycja menu.
#include "gui/shell/mainform.h"

#include "gui/windows/summform.h"

#include <QApplication>
#include <QClipboard>

void TMainForm1::CopyItemClick() {
  if (auto *summary = qobject_cast<TSummForm *>(activeChild()))
    QApplication::clipboard()->setText(summary->copyText);
}
