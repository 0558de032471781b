#pragma once
// Drives the shown program the way a user does: mouse clicks and key presses delivered to
// the window under them at on-screen positions, so that a covered, hidden, disabled or
// blocked widget does not answer, just as it would not for a user. Nothing here calls a
// slot or a command of the program.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <functional>

namespace uidriver {

// Processes events (deferred deletions included) until the condition holds or the time
// runs out; returns whether it holds.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 3000) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    if (condition())
      return true;
    if (clock.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (condition())
      return true;
    QTest::qSleep(2);
  }
}

// Lets pending events, paints and deletions run.
inline void settle(int rounds = 3) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Shows the main window at a fixed size and waits until it is on the screen and active.
inline bool showMain(QMainWindow &main, QSize size = QSize(1200, 850)) {
  main.resize(size);
  main.show();
  if (!QTest::qWaitForWindowExposed(&main, 3000))
    return false;
  main.activateWindow();
  // The offscreen platform may not report activation; the window is usable without it.
  (void)QTest::qWaitForWindowActive(&main, 3000);
  settle();
  return true;
}

// The top-level window a widget is shown in and the widget point in its coordinates.
inline QWindow *windowOf(QWidget *widget) {
  QWidget *top = widget->window();
  return top ? top->windowHandle() : nullptr;
}
inline QPoint inWindow(QWidget *widget, QPoint pos) {
  return widget->mapTo(widget->window(), pos);
}

// Mouse input at a point of a widget (its centre by default), delivered to its window.
inline void moveTo(QWidget *widget, QPoint pos) {
  QTest::mouseMove(windowOf(widget), inWindow(widget, pos));
  settle(1);
}
inline void click(QWidget *widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  moveTo(widget, pos);
  QTest::mouseClick(windowOf(widget), button, modifiers, inWindow(widget, pos));
  settle(1);
}
inline void click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton) {
  click(widget, widget->rect().center(), button);
}
inline void doubleClick(QWidget *widget, QPoint pos) {
  moveTo(widget, pos);
  QWindow *window = windowOf(widget);
  const QPoint at = inWindow(widget, pos);
  // A double click as the system reports it: press, release, press with the double-click
  // flag, release.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
  settle(1);
}

// Keys go to the window that has the keyboard focus, as a keyboard's do.
inline QWindow *focusWindow() {
  if (QWidget *popup = QApplication::activePopupWidget())
    return popup->windowHandle();
  if (QWidget *modal = QApplication::activeModalWidget())
    return modal->windowHandle();
  if (QWindow *window = QGuiApplication::focusWindow())
    return window;
  QWidget *active = QApplication::activeWindow();
  return active ? active->windowHandle() : nullptr;
}
inline void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(focusWindow(), k, modifiers);
  settle(1);
}
inline void keys(const QKeySequence &sequence) {
  for (int i = 0; i < sequence.count(); ++i) {
    const QKeyCombination c = sequence[i];
    QTest::keyClick(focusWindow(), c.key(), c.keyboardModifiers());
    settle(1);
  }
}
// Types text into the widget that has the keyboard focus.
inline void type(const QString &text) {
  if (QWidget *focus = QApplication::focusWidget())
    QTest::keyClicks(focus, text);
  settle(1);
}

// ---- the project tree ----

// Scrolls a tree node into view and returns its rectangle in the viewport.
inline QRect nodeRect(QAbstractItemView *view, const QModelIndex &index) {
  view->scrollTo(index);
  settle(1);
  return view->visualRect(index);
}
inline void clickNode(QAbstractItemView *view, const QModelIndex &index,
                      Qt::MouseButton button = Qt::LeftButton) {
  click(view->viewport(), nodeRect(view, index).center(), button);
}
inline void doubleClickNode(QAbstractItemView *view, const QModelIndex &index) {
  doubleClick(view->viewport(), nodeRect(view, index).center());
}

// ---- sub-windows ----

// The title bar as the sub-window's style lays it out.
inline QStyleOptionTitleBar titleBarOption(QMdiSubWindow *sub) {
  QStyleOptionTitleBar option;
  option.initFrom(sub);
  option.subControls = QStyle::SC_All;
  option.titleBarFlags = sub->windowFlags();
  option.titleBarState = int(sub->windowState());
  option.text = sub->windowTitle();
  option.icon = sub->windowIcon();
  if (sub->isActiveWindow() || sub->mdiArea()->activeSubWindow() == sub) {
    option.state |= QStyle::State_Active;
    option.titleBarState |= QStyle::State_Active;
  }
  const int height = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub);
  // The frame runs round the title bar, as the sub-window paints it.
  const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
  option.rect = QRect(border, border, sub->width() - 2 * border, height - border);
  return option;
}
inline QRect titleBarButtonRect(QMdiSubWindow *sub, QStyle::SubControl control) {
  const QStyleOptionTitleBar option = titleBarOption(sub);
  return sub->style()->subControlRect(QStyle::CC_TitleBar, &option, control, sub);
}
inline void clickTitleBarButton(QMdiSubWindow *sub, QStyle::SubControl control) {
  const QRect r = titleBarButtonRect(sub, control);
  // The sub-window tracks the control under the mouse before it takes the press.
  moveTo(sub, r.center() + QPoint(-1, 0));
  click(sub, r.center());
}
// A point on the title bar away from its buttons.
inline QPoint titleBarPoint(QMdiSubWindow *sub) {
  const QRect label = titleBarButtonRect(sub, QStyle::SC_TitleBarLabel);
  return label.isValid() ? label.center() : QPoint(sub->width() / 2, 8);
}

// ---- menus ----

// Opens a menu of the menu bar with Alt and its accelerator letter; menus that share a
// letter are reached by pressing it again, as a user would. Returns whether it opened.
inline bool openMenu(QMainWindow &main, QMenu *menu) {
  const QKeySequence mnemonic = QKeySequence::mnemonic(menu->menuAction()->text());
  if (mnemonic.isEmpty())
    return false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    QTest::keyClick(focusWindow(), mnemonic[0].key(), mnemonic[0].keyboardModifiers());
    // Some menu opens at once; when it is another one with the same letter, the letter
    // is pressed again.
    waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 500);
    if (menu->isVisible())
      return true;
  }
  Q_UNUSED(main)
  return menu->isVisible();
}
// Opens a menu by a click on its title in the menu bar.
inline bool clickMenu(QMainWindow &main, QMenu *menu) {
  QMenuBar *bar = main.menuBar();
  click(bar, bar->actionGeometry(menu->menuAction()).center());
  return waitFor([menu] { return menu->isVisible(); }, 1000);
}
// Picks an item of an open menu: by its accelerator letter when it has one of its own in
// the menu, else by a click on it.
inline void pick(QMenu *menu, QAction *action) {
  const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
  int sharing = 0;
  if (!mnemonic.isEmpty())
    for (QAction *other : menu->actions())
      if (other->isVisible() && QKeySequence::mnemonic(other->text()) == mnemonic)
        ++sharing;
  if (sharing == 1) {
    QTest::keyClick(menu->windowHandle(), mnemonic[0].key());
  } else {
    const QPoint at = menu->actionGeometry(action).center();
    QTest::mouseMove(menu->windowHandle(), at);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  }
  settle(2);
}
// Closes any open menu with Escape.
inline void closeMenus() {
  for (int i = 0; i < 4 && QApplication::activePopupWidget(); ++i)
    key(Qt::Key_Escape);
}

// The texts of the window entries of an MDI window menu, read by opening it.
inline QStringList windowMenuEntries(QMainWindow &main, QMenu *windowMenu) {
  QStringList entries;
  if (!openMenu(main, windowMenu))
    return {QStringLiteral("<menu did not open>")};
  for (QAction *a : windowMenu->actions())
    if (a->property("velWindowEntry").toBool() && !a->isSeparator())
      entries << a->text();
  closeMenus();
  return entries;
}

// ---- what is on the screen ----

// What the window's backing store holds: the pixels a user sees, partial repaints and all
// (grabbing a widget would paint it afresh).
inline QImage screenImage(QWidget *widget) {
  QWidget *top = widget->window();
  QScreen *screen = top->screen();
  return screen->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
// The same image area that a widget covers.
inline QRect screenRect(QWidget *widget) {
  return QRect(inWindow(widget, QPoint(0, 0)), widget->size());
}

// Runs a step as soon as a modal window of the given class shows (the caller then opens
// it); the step gets the window. Polls for a bounded time.
inline void whenModal(const char *className, std::function<void(QWidget *)> step,
                      int timeoutMs = 3000) {
  auto *timer = new QTimer;
  auto *clock = new QElapsedTimer;
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, clock, className, step, timeoutMs] {
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal->inherits(className) && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      delete clock;
      step(modal);
      return;
    }
    if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      delete clock;
    }
  });
  timer->start();
}

} // namespace uidriver
