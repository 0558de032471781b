/*
 * Builds the About box and the version text it shows. The constructor lays out a fixed-size window
 * whose version label gets its text from VersionLine, fed by VEL_VERSION when the build defines it
 * and by an empty string otherwise. The first dialog constructed is recorded in g_about, which
 * AboutDialog hands out.
 */
#include "gui/shell/aboutdlg.h"

#include "gui/shell/icons.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>

namespace {
TAboutDialog *g_about = nullptr;
}

TAboutDialog *AboutDialog() {
  return g_about;
}

QString VersionLine(const QString &version) {
  const QString fallback = QStringLiteral("Wersja   4.4.0.0");
  const QStringList parts = version.split(u'.');
  if (version.isEmpty() || parts.size() > 4)
    return fallback;
  QStringList out;
  for (const QString &part : parts) {
    // Characters outside Latin-1 turn into question marks here, so they fail the number check
    // below like any other non-digit.
    const QByteArray digits = part.toLatin1();
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars takes no sign or leading space, reports overflow in ec and stops at the first
    // foreign character. "4.4b" is therefore refused because end falls short of the part's end.
    if (digits.isEmpty() || ec != std::errc() || end != digits.data() + digits.size())
      return fallback;
    out << QString::number(value);
  }
  while (out.size() < 4)
    out << QStringLiteral("0");
  return QStringLiteral("Wersja   ") + out.join(u'.');
}

TAboutDialog::TAboutDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutDialog"));
  setWindowTitle(QStringLiteral("O programie ..."));
  setFixedSize(298, 213);
  setWindowIcon(AppIcon());

  auto *panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto *icon = new QLabel(panel);
  icon->setPixmap(AppIcon().pixmap(48, 48));
  auto *product = new QLabel(QStringLiteral("Vel Monitor"), panel);
  QFont big = product->font();
  big.setPixelSize(16);
  big.setBold(true);
  product->setFont(big);
#ifdef VEL_VERSION
  Version = new QLabel(VersionLine(QStringLiteral(VEL_VERSION)), panel);
#else
  Version = new QLabel(VersionLine(QString()), panel);
#endif
  Version->setObjectName(QStringLiteral("Version"));
  auto *purpose = new QLabel(QStringLiteral("Analiza pomiarów hałasu w środowisku pracy"), panel);
  purpose->setWordWrap(true);
  auto *contents = new QLabel(
      QStringLiteral("Historie poziomu dźwięku, rozkłady, LEX,T i zestawienia tygodniowe"), panel);
  contents->setWordWrap(true);

  auto *grid = new QGridLayout(panel);
  grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(product, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
  grid->addWidget(Version, 1, 1, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(purpose, 2, 0, 1, 2);
  grid->addWidget(contents, 3, 0, 1, 2);
  grid->setColumnStretch(1, 1);

  auto *ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // Later dialogs leave the pointer at the first one.
  if (!g_about)
    g_about = this;
}
