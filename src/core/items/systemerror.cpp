/*
 * Turns system errors into Polish through one lookup table, reached either by number or by text.
 * Both lookups scan the rows in order, return the first match decoded from UTF-8, and otherwise
 * fall back to the system's own words. The text form works backwards, comparing its input with
 * what strerror says for each listed number.
 */
#include "core/items/systemerror.h"

#include <cerrno>
#include <cstring>

namespace {

struct ErrnoText {
  int errnum;
  const char *polish;
};

const ErrnoText kErrnoTexts[] = {
    {ENOENT, "nie ma takiego pliku ani katalogu"},
    {EACCES, "brak uprawnień"},
    {EPERM, "operacja niedozwolona"},
    {EISDIR, "to jest katalog"},
    {ENOTDIR, "to nie jest katalog"},
    {ENOSPC, "brak miejsca na urządzeniu"},
    {EDQUOT, "przekroczony przydział miejsca na dysku"},
    {EROFS, "system plików tylko do odczytu"},
    {EIO, "błąd wejścia-wyjścia"},
    {EMFILE, "zbyt wiele otwartych plików"},
    {ENFILE, "zbyt wiele otwartych plików w systemie"},
    {ENAMETOOLONG, "zbyt długa nazwa pliku"},
    {ELOOP, "zbyt wiele poziomów dowiązań symbolicznych"},
    {EBUSY, "urządzenie lub zasób jest zajęty"},
    {EEXIST, "plik już istnieje"},
    {ETXTBSY, "plik jest w użyciu"},
    {EFBIG, "plik jest zbyt duży"},
    {ENXIO, "nie ma takiego urządzenia lub adresu"},
    {ENODEV, "nie ma takiego urządzenia"},
    {EAGAIN, "zasób jest chwilowo niedostępny"},
    {EINVAL, "nieprawidłowy argument"},
    {ETIMEDOUT, "przekroczony czas oczekiwania"},
    {EINTR, "przerwane wywołanie systemowe"},
};

} // namespace

QString SystemErrorText(int errnum) {
  for (const ErrnoText &t : kErrnoTexts)
    if (t.errnum == errnum)
      return QString::fromUtf8(t.polish);
  // strerror answers in the encoding of the process's locale, so this text is decoded differently
  // from the table's UTF-8.
  return QString::fromLocal8Bit(std::strerror(errnum));
}

QString SystemErrorText(const QString &systemText) {
  // Qt words a few errors itself; the rest are the C library's, in the process's locale.
  if (systemText == QLatin1String("Unknown error"))
    return QStringLiteral("nieznany błąd");
  // The fixed English phrases serve a process whose locale makes strerror speak another language:
  // there "Permission denied" differs from strerror(EACCES), yet still yields "brak uprawnień".
  for (const ErrnoText &t : kErrnoTexts)
    if (systemText == QString::fromLocal8Bit(std::strerror(t.errnum)) ||
        (t.errnum == EACCES && systemText == QLatin1String("Permission denied")) ||
        (t.errnum == ENOENT && systemText == QLatin1String("No such file or directory")) ||
        (t.errnum == ENOSPC && systemText == QLatin1String("No space left on device")) ||
        (t.errnum == EMFILE && systemText == QLatin1String("Too many open files")))
      return QString::fromUtf8(t.polish);
  return systemText;
}
