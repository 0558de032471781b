#pragma once
// The program's pictures, drawn in code so that they stay sharp and need no image files.

#include <QIcon>
#include <QPixmap>

// Toolbar pictures by button name ("ProjOpenBtn", "OpenBtn", ...); a null icon for a name
// without a picture.
QIcon ToolIcon(const QString &buttonName);
// The ten 16 x 16 tree images: 0/1 closed group, 2/3 open group, 4/5 summary,
// 6/7 history, 8/9 table.
QPixmap NodeImage(int index);
// The program icon.
QIcon AppIcon();
// Makes the resources of the window library (the manual) available.
void InitShellResources();
