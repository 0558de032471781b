#pragma once
// The download command of the main window ("&Nowy") with its meter selection, and the
// serial port command ("&Konfiguracja"). The VEL-10 road downloads over the serial line
// into a text file and imports it; the two USB roads are installed by the USB meter code.

#include <QObject>
#include <QString>

#include <functional>

class QFileDialog;
class QWidget;
class TCommDialog;
class TMeasureDialog;
class TWaitDialog;

class MeterDownloadCommand : public QObject {
  Q_OBJECT
public:
  // The dialogs are created here and live as long as the main window. Without a wait
  // dialog of its own the command uses the program's one.
  MeterDownloadCommand(QWidget *mainWindow, TWaitDialog *waitDialog);

  // The command: the meter selection, then the road of the chosen meter.
  void FileNewItemClick();
  // Shows the serial port dialog.
  void FileConfigItemClick();

  // The VEL-10 road after the selection: asks for the file, then DownloadAndImport.
  void Vel10Road();
  // The road after the file dialog: the name rules, the exchange with the window
  // disabled, the import or the message. Returns the exchange's result, -1 when the
  // name is already in the project and the command ends quietly, or
  // kDownloadFolderMissing when the name's folder does not exist (after a message).
  int DownloadAndImport(const QString &chosenName);
  static constexpr int kDownloadFolderMissing = -2;

  // The chosen name made absolute, with ".txt" appended when the file name holds no ".".
  static QString DownloadFileName(const QString &chosenName);

  TMeasureDialog *MeasureDialog = nullptr;
  TCommDialog *CommDialog = nullptr;
  QFileDialog *NewDialog = nullptr;

  // Roads of the USB meters, entered with "v10v2mon" and "pxm30mon"; nothing happens
  // while they are not installed. closeExplorers closes both memory explorers where open
  // (the VEL-10 road starts with it).
  std::function<void()> vel10v2Road;
  std::function<void()> pxm30Road;
  std::function<void()> closeExplorers;

private:
  TWaitDialog *waitDialog() const;

  QWidget *mainWindow_;
  TWaitDialog *waitDialog_;
};

// The command object of a main window, made on first use as the window's child.
MeterDownloadCommand &MeterCommands(QWidget *mainWindow);
