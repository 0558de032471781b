#include "core/items/appstate.h"
#include "core/items/items.h"
#include "gui/shell/mainform.h"
#include "gui/windows/summform.h"
#include "support/testutil.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <gtest/gtest.h>

// A data window inside its sub-window goes away with the sub-window's close button and
// with Escape, and the sub-window goes with it.
TEST(DataWindow, ClosesWithItsSubWindow) {
  ScopedAppState state;
  TMainForm1 main;
  SummaryStruct item;
  item.date = EncodeDate(2024, 5, 17);
  for (int how = 0; how < 2; ++how) {
    QPointer<TSummForm> form = new TSummForm(nullptr, &item, QStringLiteral("x"));
    QPointer<QMdiSubWindow> sub = main.AddSubWindow(form);
    sub->show();
    ASSERT_EQ(main.mdiArea()->subWindowList().size(), 1);
    if (how == 0)
      sub->close();
    else
      form->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << how;
    EXPECT_TRUE(sub.isNull()) << how;
    EXPECT_TRUE(main.mdiArea()->subWindowList().isEmpty()) << how;
  }
}
