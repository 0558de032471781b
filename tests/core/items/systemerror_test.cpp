/*
 * Checks the translation of operating system error messages into Polish, from either a message
 * text or an errno number. Known messages are replaced and others come back as they were, so a
 * caller need not know which kind it holds.
 */
#include "core/items/systemerror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(SystemErrorText, CommonErrorsReadInPolish) {
  // The rows built with strerror take their wording from the C library, so they follow the
  // platform's text instead of a copy of it.
  const struct {
    QString system;
    const char *polish;
  } cases[] = {
      {QStringLiteral("Permission denied"), "brak uprawnień"},
      {QStringLiteral("No such file or directory"), "nie ma takiego pliku ani katalogu"},
      {QStringLiteral("No space left on device"), "brak miejsca na urządzeniu"},
      {QStringLiteral("Too many open files"), "zbyt wiele otwartych plików"},
      {QString::fromLocal8Bit(std::strerror(EROFS)), "system plików tylko do odczytu"},
      {QString::fromLocal8Bit(std::strerror(EISDIR)), "to jest katalog"},
      {QString::fromLocal8Bit(std::strerror(EIO)), "błąd wejścia-wyjścia"},
      {QStringLiteral("Unknown error"), "nieznany błąd"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SystemErrorText(c.system), QString::fromUtf8(c.polish)) << qPrintable(c.system);
  EXPECT_EQ(SystemErrorText(EACCES), QStringLiteral("brak uprawnień"));
}

TEST(SystemErrorText, OtherTextsPassUnchanged) {
  // Polish text is among these, so translating a message twice gives the same result as once.
  for (const QString &text :
       {QStringLiteral("Device disconnected"), QString(), QStringLiteral("brak uprawnień")})
    EXPECT_EQ(SystemErrorText(text), text);
}

// What QFile says for real failures comes out in Polish.
TEST(SystemErrorText, ReadsTheTextsOfFailedFileOpens) {
  QTemporaryDir dir;
  QFile missing(dir.filePath(QStringLiteral("missing.txt")));
  ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
  EXPECT_EQ(SystemErrorText(missing.errorString()),
            QStringLiteral("nie ma takiego pliku ani katalogu"));
  // A directory can't be opened for writing, which yields a real EISDIR message whatever the
  // user's rights.
  QFile directory(dir.path());
  ASSERT_FALSE(directory.open(QIODevice::WriteOnly));
  EXPECT_EQ(SystemErrorText(directory.errorString()), QStringLiteral("to jest katalog"))
      << qPrintable(directory.errorString());
}

} // namespace
