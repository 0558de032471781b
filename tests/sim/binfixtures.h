#pragma once
// Builds binary meter files (totals header block, data blocks and records) from the
// field tables of the three formats, so that tests never carry pasted bytes.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

#include "core/files/binimport.h"

namespace binfix {

// Every field of a totals header; a field a format does not have is ignored for it.
struct MeterHeader {
  BinaryFormat format = BinaryFormat::A;
  int tag = -1; // first byte; -1 gives the format's own tag (0 or 'Q')
  QByteArray magic = "KD-60";
  uint8_t rangeCode = 0;
  uint8_t weighting = 0;
  uint8_t timeWeighting = 0;
  uint8_t intervalCode = 1;
  uint8_t days = 0, hours = 0, minutes = 1, seconds = 0;
  uint16_t year = 2024;
  uint8_t month = 5, day = 17;
  uint8_t hour = 8, minute = 30, second = 5;
  uint8_t teHours = 8, teMinutes = 0, teSeconds = 0;
  float resolution = 0.5f;  // A
  float calibration = 0.0f; // C
  float exposure = 0.0f;
  uint32_t peak = 0;     // counts (A, 16 bits) or linear amplitude (B, C)
  float maxValue = 0.0f; // counts (A, 16 bits) or linear energy (B, C)
  float minValue = 0.0f;
  uint16_t recordingsFlag = 0; // B
  uint8_t overload = 0;
};

// One data record; for format A the maximum, minimum and peak are counts.
struct MeterRecord {
  float exposure = 0.0f;
  float maxValue = 0.0f;
  float minValue = 0.0f;
  uint32_t peak = 0;
  uint8_t overload = 0;
};

// The 512-byte header block.
QByteArray HeaderBlock(const MeterHeader &h);
// The header block followed by the records in whole data blocks (the last one padded).
QByteArray MeterFile(const MeterHeader &h, const std::vector<MeterRecord> &records = {});
// Writes bytes into dir/name and returns the path.
QString WriteMeterFile(const QString &dir, const QString &name, const QByteArray &bytes);

// The file offset of record i of a history file.
int64_t RecordOffset(BinaryFormat f, int64_t i);

} // namespace binfix
