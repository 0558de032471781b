/*
 * Builds the wait, about and help windows with real widgets and checks their captions, sizes and
 * reactions, then checks that the drawn icons exist. The wait dialog reports through flags in the
 * shared App() state, so its tests hold a ScopedAppState and reset the watched flag before each
 * trigger. The help pages are read from the program's resources, which are initialised before the
 * window is made.
 */
#include "core/items/appstate.h"
#include "gui/shell/aboutdlg.h"
#include "gui/shell/helpwindow.h"
#include "gui/shell/icons.h"
#include "gui/shell/waitdlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(WaitDialogTest, CancelHideAndTimerSetTheFlags) {
  ScopedAppState state;
  TWaitDialog dialog;
  EXPECT_EQ(WaitDialog(), &dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Uwaga!"));
  EXPECT_EQ(dialog.size(), QSize(313, 145));
  EXPECT_EQ(dialog.CancelBtn->text(), QStringLiteral("&Anuluj"));
  EXPECT_EQ(dialog.Timer->interval(), 1000);
  EXPECT_FALSE(dialog.Timer->isActive());
  EXPECT_TRUE(dialog.Label1->font().bold());

  dialog.show();
  App().waitCancelled = false;
  dialog.CancelBtn->click();
  EXPECT_TRUE(App().waitCancelled);

  // Hiding counts as cancelling: a waiting operation must clear the flag again first.
  App().waitCancelled = false;
  dialog.hide();
  EXPECT_TRUE(App().waitCancelled);

  // The slot is called directly, so the test does not have to wait out the one-second interval.
  App().requestSent = true;
  dialog.TimerTimer();
  EXPECT_FALSE(App().requestSent);
}

TEST(WaitDialogTest, LosingActivationCancels) {
  ScopedAppState state;
  TWaitDialog dialog;
  QWidget other;
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  // Lets the first activation settle before the flag is cleared, so that a true value later comes
  // from losing it.
  QApplication::processEvents();
  App().waitCancelled = false;
  other.show();
  QApplication::setActiveWindow(&other);
  QApplication::processEvents();
  EXPECT_TRUE(App().waitCancelled);
  // Hidden after the check, because hiding sets the same flag and would mask a missed
  // deactivation.
  dialog.hide();
}

TEST(AboutDialogTest, VersionLineRules) {
  struct Case {
    const char *version;
    const char *line;
  };
  for (const Case &c : {Case{"4.4.0.0", "Wersja   4.4.0.0"}, Case{"1.0.0", "Wersja   1.0.0.0"},
                        Case{"2.1", "Wersja   2.1.0.0"}, Case{"", "Wersja   4.4.0.0"},
                        Case{"1.x.0", "Wersja   4.4.0.0"}, Case{"1.2.3.4.5", "Wersja   4.4.0.0"}})
    EXPECT_EQ(VersionLine(QString::fromLatin1(c.version)), QString::fromUtf8(c.line)) << c.version;
  TAboutDialog about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("O programie ..."));
  EXPECT_EQ(about.size(), QSize(298, 213));
  // The box shows the version the package and "vel10mon-cli --version" carry.
  EXPECT_EQ(about.Version->text(), QStringLiteral("Wersja   " VEL_VERSION));
}

TEST(HelpWindowTest, OpensTheContentsPage) {
  InitShellResources();
  THelpWindow help;
  help.showContents();
  const QString text = help.browser()->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("spis treści"))) << text.left(200).toStdString();
  for (const char *page : {"projekt.html", "import.html", "historia.html", "analiza.html",
                           "zestawienia.html", "drukowanie.html", "ocena.html"}) {
    // A page that failed to load would leave hardly any text, so more than 200 characters counts
    // as loaded.
    help.browser()->setSource(QUrl(QStringLiteral("qrc:/manual/") + QString::fromLatin1(page)));
    EXPECT_GT(help.browser()->toPlainText().size(), 200) << page;
  }
}

TEST(IconsTest, EveryNodeImageAndButtonPictureIsDrawn) {
  for (int i = 0; i < 10; ++i) {
    const QPixmap pm = NodeImage(i);
    EXPECT_EQ(pm.size(), QSize(16, 16)) << i;
  }
  // The size check would also pass for ten identical pictures, so two pairs are compared by
  // content.
  EXPECT_NE(NodeImage(0).toImage(), NodeImage(2).toImage());
  EXPECT_NE(NodeImage(4).toImage(), NodeImage(6).toImage());
  for (const char *name : {"ProjOpenBtn", "OpenBtn", "PrintBtn", "ZoomInBtn", "ZoomOutBtn",
                           "NoZoomBtn", "CumBtn", "LevBtn", "TabGraphBtn", "AddTabBtn", "CutBtn",
                           "ExitBtn", "SaveBtn", "ConfigBtn", "AssessBtn"})
    EXPECT_FALSE(ToolIcon(QString::fromLatin1(name)).isNull()) << name;
  // An unknown name must give a null icon, otherwise the checks above would prove nothing.
  EXPECT_TRUE(ToolIcon(QStringLiteral("TeBtn")).isNull());
}

} // namespace
