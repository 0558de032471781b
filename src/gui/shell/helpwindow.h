#pragma once
// The help window: the program's manual, opened on its contents page.

#include <QMainWindow>

class QTextBrowser;

class THelpWindow : public QMainWindow {
  Q_OBJECT
public:
  explicit THelpWindow(QWidget *parent = nullptr);
  void showContents();
  QTextBrowser *browser() const { return browser_; }

private:
  QTextBrowser *browser_ = nullptr;
};
