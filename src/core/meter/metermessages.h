#pragma once
// The messages of the meter roads, shared by the windows and the command-line tool so that
// both tell a failure in the same words.

#include "core/meter/metercopy.h"

#include <QString>

struct MeterMessage {
  QString caption; // empty: nothing to tell
  QString text;
};

// Caption of the messages about the link to the meter.
inline QString MeterIoCaption() {
  return QStringLiteral("Bląd IO");
}
// The meter stopped answering in the middle of an exchange.
inline QString MeterSilentText() {
  return QStringLiteral("Miernik przestał odpowiadać. Sprawdź połączenie z miernikiem i spróbuj "
                        "ponownie.");
}

// What to tell the user after a copy from meter memory; empty for a copy that went well and
// for a node that is not a file.
MeterMessage MeterCopyMessage(MeterCopyStatus status);
