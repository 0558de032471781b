#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

// Small helpers shared by the test programs.
namespace testutil {

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFile(const QString &path);
// Writes bytes to a file, creating folders on the way; false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
// Path of a fixture in tests/fixtures.
QString fixture(const QString &name);
// A parameterised case's name for ctest made of its description: "end before start" gives
// "EndBeforeStart", the same in every build.
std::string paramName(const std::string &description);

// True on the continuous-integration machine (CI=true), where every test must run.
inline bool inCi() {
  return qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace testutil

// Skips the test when what it needs is missing, except in CI, where the lack is a failure:
// there the suite must run whole.
#define VEL_SKIP_UNLESS(condition, why)                                                            \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      if (testutil::inCi())                                                                        \
        FAIL() << why << " (CI=true: everything a test needs must be installed)";                  \
      else                                                                                         \
        GTEST_SKIP() << why;                                                                       \
    }                                                                                              \
  } while (false)

#include <ostream>
#include <QStringList>
// Readable QString values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) {
  *os << '[' << l.join(QLatin1String("|")).toStdString() << ']';
}
