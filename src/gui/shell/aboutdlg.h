#pragma once
// The About box.

#include <QDialog>

class QLabel;

// "Wersja   " and the four parts of the version; the fixed line for an unreadable one.
QString VersionLine(const QString &version);

class TAboutDialog : public QDialog {
  Q_OBJECT
public:
  explicit TAboutDialog(QWidget *parent = nullptr);
  QLabel *Version = nullptr;
};

TAboutDialog *AboutDialog();
