#pragma once
// The memory explorer of the VEL-11-family meter on the PXM-30 road: its internal memory
// "DFLASH" and its card "MMC/SD" (FAT16 or FAT32) as a tree, listed through the libusb port.
// File nodes are dragged onto the project tree to copy them.

#include "gui/meter/expldlg.h"

class QTreeWidgetItem;
class TMainForm1;
class TUsb11Port;

class Texplvel11 : public MeterExplorer {
  Q_OBJECT
public:
  explicit Texplvel11(TUsb11Port &port, QWidget *parent = nullptr);
  ~Texplvel11() override;

  QTreeWidgetItem *dflashNode = nullptr;
  QTreeWidgetItem *mmcNode = nullptr;

  // Lists both media of the meter; false when the meter stopped answering (it was told).
  bool FillTree();
  // Lists the medium selected last under the given node.
  void ListMedium(QTreeWidgetItem *mediumNode);
  TUsb11Port &port() { return port_; }

private:
  FatListHooks gaugeHooks() const;

  TUsb11Port &port_;
};

// The PXM-30 road of the download command: closes both explorers, waits with the wait
// dialog until the libusb port is connected or the user cancels, then shows the explorer
// under the project window and lists the meter.
void RunPxm30Road(TMainForm1 &main);
// The libusb half of the device polling: an explorer whose meter is gone is closed.
void CheckUsb11Meter(TMainForm1 &main);
// Closes an explorer window, its sub-window with it, and deletes it once control is back in
// the event loop; false when the window stays (a listing in progress keeps it open).
bool CloseMeterExplorer(QWidget *explorer);
