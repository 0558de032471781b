/*
 * Shows the manual in a text browser that reads its pages from the program's resources, with
 * toolbar actions for back, forward and the contents page.
 */
#include "gui/shell/helpwindow.h"

#include "gui/shell/icons.h"

#include <QAction>
#include <QTextBrowser>
#include <QToolBar>

THelpWindow::THelpWindow(QWidget *parent) : QMainWindow(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Vel Monitor - Pomoc"));
  setWindowIcon(AppIcon());
  browser_ = new QTextBrowser(this);
  browser_->setOpenExternalLinks(false);
  // Relative links and pictures inside a page are looked up under this resource directory.
  browser_->setSearchPaths({QStringLiteral(":/manual")});
  setCentralWidget(browser_);
  auto *bar = addToolBar(QStringLiteral("Nawigacja"));
  bar->setMovable(false);
  QAction *back = bar->addAction(QStringLiteral("Wstecz"), browser_, &QTextBrowser::backward);
  QAction *forward = bar->addAction(QStringLiteral("Dalej"), browser_, &QTextBrowser::forward);
  bar->addAction(QStringLiteral("Spis treści"), this, &THelpWindow::showContents);
  // Both start disabled because the browser has no history yet; from then on its two availability
  // signals switch them.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
  resize(760, 620);
}

void THelpWindow::showContents() {
  browser_->setSource(QUrl(QStringLiteral("qrc:/manual/index.html")));
}
