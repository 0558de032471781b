// The commands of the main window's Pomoc menu.
#include "gui/shell/mainform.h"

#include "gui/shell/aboutdlg.h"
#include "gui/shell/helpwindow.h"

// Shows the help window, created on first use and then reused, and the about box, falling back to
// a temporary one when AboutDialog() returns null.
void TMainForm1::HelpCntItemClick() {
  if (!help_) {
    help_ = new THelpWindow(this);
  }
  help_->showContents();
  help_->show();
  help_->raise();
  help_->activateWindow();
}

void TMainForm1::HelpAboutItemClick() {
  if (TAboutDialog *about = AboutDialog()) {
    about->exec();
    return;
  }
  TAboutDialog about(this);
  about.exec();
}
