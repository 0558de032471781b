#pragma once
// Polish words for the system's error texts that reach the user, so that a message such
// as "nie można otworzyć pliku: brak uprawnień" reads in one language.

#include <QString>

// The Polish text of an errno value; the system's own text for values not listed.
QString SystemErrorText(int errnum);
// A system error text as Qt reports it for a file or a port (the C library's words or
// Qt's own English ones) in Polish when it is a common one; any other text unchanged.
QString SystemErrorText(const QString &systemText);
