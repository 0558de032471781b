// The udev rules shipped with the program must grant the logged-in user the very devices
// that the ports open.

#include "core/meter/usb11port.h"
#include "support/testutil.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Rule {
  QString vendor;
  QStringList products;
  QString line;
};

std::vector<Rule> readRules() {
  const QString text = QString::fromUtf8(testutil::readFile(
      QStringLiteral(VEL_FIXTURES_DIR "/../../packaging/udev/70-velmonitor.rules")));
  std::vector<Rule> rules;
  const QRegularExpression vendor(QStringLiteral(R"re(ATTR\{idVendor\}=="([0-9a-f]{4})")re"));
  const QRegularExpression product(QStringLiteral(R"re(ATTR\{idProduct\}=="([0-9a-f|]+)")re"));
  for (const QString &line : text.split(u'\n')) {
    if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
      continue;
    Rule r;
    r.line = line;
    r.vendor = vendor.match(line).captured(1);
    r.products = product.match(line).captured(1).split(u'|', Qt::SkipEmptyParts);
    rules.push_back(r);
  }
  return rules;
}

const Rule *ruleFor(const std::vector<Rule> &rules, const QString &vendor, const QString &product) {
  for (const Rule &r : rules)
    if (r.vendor == vendor && r.products.contains(product))
      return &r;
  return nullptr;
}

TEST(UdevRules, GrantTheSeatUserEveryMeterTheProgramOpens) {
  const std::vector<Rule> rules = readRules();
  ASSERT_FALSE(rules.empty());
  const QString vendor = QString::number(TUsb11Port::vendorId, 16).rightJustified(4, u'0');
  const QString product = QString::number(TUsb11Port::productId, 16).rightJustified(4, u'0');
  std::vector<std::pair<QString, QString>> devices{{vendor, product}};
  // The FTDI chips the FTDI library looks for when it is given no ids of its own.
  for (const char *p : {"6001", "6010", "6011", "6014", "6015"})
    devices.push_back({QStringLiteral("0403"), QString::fromLatin1(p)});
  for (const auto &[v, p] : devices) {
    const Rule *rule = ruleFor(rules, v, p);
    ASSERT_TRUE(rule) << v.toStdString() << ":" << p.toStdString();
    EXPECT_TRUE(rule->line.contains(QStringLiteral(R"(SUBSYSTEM=="usb")")));
    EXPECT_TRUE(rule->line.contains(QStringLiteral(R"(TAG+="uaccess")")));
    // No rule opens the device to everybody.
    EXPECT_FALSE(rule->line.contains(QStringLiteral("MODE")));
  }
}

} // namespace
