#pragma once
// Shared pieces of the fuzz targets: a core application for Qt's plugins and timers,
// the checks every import result must pass, and the binary parse round trip.
#include "core/files/binimport.h"
#include "core/files/textimport.h"
#include "core/meter/fatlist.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Creates the one QCoreApplication of the process (SQLite driver, timers).
void EnsureApplication();

// Aborts unless every history and summary under the nodes of r is whole.
void CheckImport(const TextImportResult &r);

// Parses the bytes as a totals file and as a history file of the format; whatever the
// parser accepts must turn into a data file that the text importer reads back whole.
void ParseBinaryBothWays(BinaryFormat format, const uint8_t *data, size_t size);

// A directory of the process's own, removed at exit.
QString ScratchDirectory();

// A listing goes one directory level deep at the most: aborts on anything deeper.
void CheckListingDepth(const FatListing &listing);

} // namespace fuzz
