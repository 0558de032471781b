/*
 * Turns header and record structs into the bytes of three binary meter formats. Two constant
 * tables per format give the byte positions, and the Put helpers write values there in
 * little-endian order. MeterFile starts from HeaderBlock, appends zeroed data blocks and fills
 * each record at the place RecordOffset computes. A change of layout therefore belongs in the
 * tables, not in the writing code.
 */
#include "sim/binfixtures.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace binfix {
namespace {

// Where each header field lies, one table per format; -1 where a format has no field.
struct HeaderOffsets {
  // The initialisers below are positional, so a field added or moved here must be added or moved
  // in all three tables. The year takes two bytes, which is why the month lies two past it.
  int range, weighting, timeWeighting, interval, days, hours, minutes, seconds;
  int year, month, day, hour, minute, second, teHours, teMinutes, teSeconds;
  int resolution, calibration, recordingsFlag, exposure, peak, maxValue, minValue, overload;
  bool countsAre16Bit; // peak, maximum and minimum as 16-bit counts
};

constexpr HeaderOffsets kA = {1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14,
                              15, 23, 24, 25, 26, -1, -1, 30, 34, 36, 38, 40, true};
constexpr HeaderOffsets kB = {1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14,
                              15, 23, 24, 25, -1, -1, 42, 44, 48, 52, 56, 60, false};
constexpr HeaderOffsets kC = {36, 37, 38, 39, 40, 41, 42, 43, 44, 46, 47, 48, 49,
                              50, -1, -1, -1, -1, 28, -1, 60, 64, 68, 72, 76, false};

// Record layout: exposure, maximum, minimum, peak, overload; sizes of max/min/peak.
struct RecordLayout {
  // Records do not cross a block border. 92 records of 11 bytes fill 1012 of 1024 bytes, and 30 of
  // 17 fill 510 of 512; the rest stays zero.
  int blockSize, recordsPerBlock, recordSize;
  int exposure, maxValue, minValue, peak, overload;
  bool countsAre16Bit;
};
constexpr RecordLayout kRecA = {1024, 92, 11, 0, 4, 6, 8, 10, true};
constexpr RecordLayout kRecB = {512, 30, 17, 0, 4, 8, 12, 16, false};
constexpr RecordLayout kRecC = {512, 30, 17, 0, 8, 4, 12, 16, false}; // min before max

const HeaderOffsets &OffsetsOf(BinaryFormat f) {
  return f == BinaryFormat::A ? kA : f == BinaryFormat::B ? kB : kC;
}
const RecordLayout &RecordsOf(BinaryFormat f) {
  return f == BinaryFormat::A ? kRecA : f == BinaryFormat::B ? kRecB : kRecC;
}

// A negative position means the format lacks the field, so the write is skipped.
void Put8(QByteArray &b, int at, uint8_t v) {
  if (at >= 0)
    b[qsizetype(at)] = char(v);
}
// Low byte first: the year 2024 is 0x07E8 and is stored as E8 07.
void Put16(QByteArray &b, int64_t at, uint16_t v) {
  if (at < 0)
    return;
  b[qsizetype(at)] = char(v & 0xff);
  b[qsizetype(at + 1)] = char(v >> 8);
}
void Put32(QByteArray &b, int64_t at, uint32_t v) {
  if (at < 0)
    return;
  for (int i = 0; i < 4; ++i)
    b[qsizetype(at + i)] = char((v >> (8 * i)) & 0xff);
}
void PutF(QByteArray &b, int64_t at, float f) {
  uint32_t bits;
  // Copies the bit pattern of the float, since a cast would convert the number instead.
  std::memcpy(&bits, &f, sizeof bits);
  Put32(b, at, bits);
}

} // namespace

QByteArray HeaderBlock(const MeterHeader &h) {
  QByteArray b(512, '\0');
  const HeaderOffsets &o = OffsetsOf(h.format);
  // The magic replaces as many bytes as it has, which keeps the block at 512 bytes as long as it
  // fits.
  if (h.format == BinaryFormat::C)
    b.replace(0, h.magic.size(), h.magic);
  else
    b[0] = char(h.tag >= 0 ? h.tag : h.format == BinaryFormat::A ? 0 : 'Q');
  // Must follow the magic, because it overwrites only its first byte.
  if (h.format == BinaryFormat::C && h.tag >= 0)
    b[0] = char(h.tag);
  Put8(b, o.range, h.rangeCode);
  Put8(b, o.weighting, h.weighting);
  Put8(b, o.timeWeighting, h.timeWeighting);
  Put8(b, o.interval, h.intervalCode);
  Put8(b, o.days, h.days);
  Put8(b, o.hours, h.hours);
  Put8(b, o.minutes, h.minutes);
  Put8(b, o.seconds, h.seconds);
  Put16(b, o.year, h.year);
  Put8(b, o.month, h.month);
  Put8(b, o.day, h.day);
  Put8(b, o.hour, h.hour);
  Put8(b, o.minute, h.minute);
  Put8(b, o.second, h.second);
  Put8(b, o.teHours, h.teHours);
  Put8(b, o.teMinutes, h.teMinutes);
  Put8(b, o.teSeconds, h.teSeconds);
  if (o.resolution >= 0)
    PutF(b, o.resolution, h.resolution);
  if (o.calibration >= 0)
    PutF(b, o.calibration, h.calibration);
  Put16(b, o.recordingsFlag, h.recordingsFlag);
  PutF(b, o.exposure, h.exposure);
  if (o.countsAre16Bit) {
    // Counts are cut to 16 bits here: a fraction in the maximum or minimum is dropped, and the
    // peak keeps its low 16 bits.
    Put16(b, o.peak, uint16_t(h.peak));
    Put16(b, o.maxValue, uint16_t(h.maxValue));
    Put16(b, o.minValue, uint16_t(h.minValue));
  } else {
    Put32(b, o.peak, h.peak);
    PutF(b, o.maxValue, h.maxValue);
    PutF(b, o.minValue, h.minValue);
  }
  Put8(b, o.overload, h.overload);
  return b;
}

// Skips the header, then whole blocks, then records within the block. Record 31 of format B lies
// at 512 + 1 * 512 + 1 * 17 = 1041.
int64_t RecordOffset(BinaryFormat f, int64_t i) {
  const RecordLayout &l = RecordsOf(f);
  return 512 + (i / l.recordsPerBlock) * l.blockSize + (i % l.recordsPerBlock) * l.recordSize;
}

QByteArray MeterFile(const MeterHeader &h, const std::vector<MeterRecord> &records) {
  QByteArray b = HeaderBlock(h);
  if (records.empty())
    return b;
  const RecordLayout &l = RecordsOf(h.format);
  // Rounds up to whole blocks: 31 records at 30 per block give 60 / 30 = 2.
  const int64_t blocks = (int64_t(records.size()) + l.recordsPerBlock - 1) / l.recordsPerBlock;
  b.append(QByteArray(blocks * l.blockSize, '\0'));
  for (size_t i = 0; i < records.size(); ++i) {
    const MeterRecord &r = records[i];
    const int64_t at = RecordOffset(h.format, int64_t(i));
    PutF(b, at + l.exposure, r.exposure);
    if (l.countsAre16Bit) {
      Put16(b, at + l.maxValue, uint16_t(r.maxValue));
      Put16(b, at + l.minValue, uint16_t(r.minValue));
      Put16(b, at + l.peak, uint16_t(r.peak));
    } else {
      PutF(b, at + l.maxValue, r.maxValue);
      PutF(b, at + l.minValue, r.minValue);
      Put32(b, at + l.peak, r.peak);
    }
    b[qsizetype(at + l.overload)] = char(r.overload);
  }
  return b;
}

// Creates missing folders and replaces an existing file. The path is returned even if the file
// could not be opened.
QString WriteMeterFile(const QString &dir, const QString &name, const QByteArray &bytes) {
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name;
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(bytes);
  return path;
}

} // namespace binfix
