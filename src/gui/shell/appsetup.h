#pragma once
// What the program sets up on its application object before the first window: resources,
// the Polish texts of the standard dialogs, names, icon and font substitutions.

class QApplication;

void SetUpApplication(QApplication &app);
