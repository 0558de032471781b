#pragma once
// The meter selection dialog of the download command.

#include <QDialog>

class QListWidget;
class QListWidgetItem;
class QPushButton;

class TMeasureDialog : public QDialog {
  Q_OBJECT
public:
  // Entry names; the two USB names are reserved, any other name is the VEL-10 road.
  static const QString kVel10Entry;
  static const QString kVel10v2Entry;
  static const QString kPxm30Entry;

  explicit TMeasureDialog(QWidget *parent = nullptr);

  // Fills the list anew with one entry per meter and preselects the first; true when
  // the list holds an entry.
  bool FillMeasuresList();
  // The chosen entry's name, empty when none is chosen.
  QString selectedEntry() const;

  QListWidget *MeasuresListBox = nullptr;
  QPushButton *OKBtn = nullptr;
  QPushButton *CancelBtn = nullptr;

public slots:
  void MeasuresListBoxDblClick(QListWidgetItem *item);
};
