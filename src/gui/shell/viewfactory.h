#pragma once
// Installs App().viewFactory: the items' CreateView opens their windows through it.

class QObject;
class QWidget;

void InstallViewFactory();
// Puts a new data window into the main window's MDI area and shows it; returns the window.
QObject *ShowDataWindow(QWidget *form);
