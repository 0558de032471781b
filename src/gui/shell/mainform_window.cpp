// The commands of the main window's Okna menu.
#include "gui/shell/mainform.h"

#include <QMdiArea>
#include <QMdiSubWindow>

void TMainForm1::WindowCascadeItemClick() {
  MdiArea->cascadeSubWindows();
}

void TMainForm1::WindowTileItemClick() {
  MdiArea->tileSubWindows();
}

void TMainForm1::WindowArrangeItemClick() {
  // Minimised windows are laid along the bottom of the area.
  int x = 0;
  for (QMdiSubWindow *sub : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
    if (!sub->isMinimized())
      continue;
    sub->move(x, MdiArea->viewport()->height() - sub->height());
    x += sub->width();
  }
}

void TMainForm1::WindowMinimizeItemClick() {
  const auto subs = MdiArea->subWindowList(QMdiArea::CreationOrder);
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    (*it)->showMinimized();
}
