#pragma once
// A small measurement for the tests that use the shown program: a data file with one
// history and its totals, written by the items themselves, and the recording companions
// (events and sound) of a meter that records.

#include "core/items/items.h"
#include "support/testutil.h"

#include <QDir>
#include <QtEndian>

#include <cmath>

namespace scene {

// A 44-byte RIFF WAVE header of mono PCM followed by silence.
inline QByteArray WavFile(quint32 rate, quint16 bits, qsizetype dataBytes) {
  QByteArray h(44, '\0');
  auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, h.data() + at); };
  auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, h.data() + at); };
  h.replace(0, 4, "RIFF");
  put32(4, quint32(36 + dataBytes));
  h.replace(8, 8, "WAVEfmt ");
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, rate);
  put32(28, rate * bits / 8);
  put16(32, bits / 8);
  put16(34, bits);
  h.replace(36, 4, "data");
  put32(40, quint32(dataBytes));
  return h + QByteArray(dataBytes, '\x80');
}

// Column k at sample i: a slow wave, each column at its own height so that the traces
// stand apart on the screen.
inline double Level(int k, int i) {
  if (k == 5)
    return 0; // no overload
  static const double kOffset[] = {20, 0, 8, -10, 1};
  return 75 + 6 * std::sin(i * 0.05) + kOffset[k];
}

// Writes dir/name with one history of the model (n samples of one second, six columns)
// and its totals; returns the path.
inline QString WriteDataFile(const QString &dir, const QString &name, int model = ModelVel11,
                             int n = 300) {
  HistoryStruct h;
  h.model = model;
  h.sampleCount = n;
  h.columnCount = 6;
  h.rangeLow = 30;
  h.rangeHigh = 130;
  h.intervalSeconds = 1;
  h.date = EncodeDate(2024, 5, 17);
  h.startTime = EncodeTime(8, 30, 5);
  h.rmsFilter = QStringLiteral("A");
  h.peakFilter = QStringLiteral("C");
  static const char *const kNames[] = {"Lpk", "Leq", "Lmx", "Lmn", "Leqt", "OVR"};
  for (int k = 0; k < 6; ++k) {
    h.names[size_t(k)] = QString::fromLatin1(kNames[k]);
    h.columns[size_t(k)].resize(size_t(n));
    for (int i = 0; i < n; ++i)
      h.columns[size_t(k)][size_t(i)] = Level(k, i);
  }
  FinishHistory(h);

  SummaryStruct s;
  s.model = model;
  s.date = h.date;
  s.startTime = h.startTime;
  s.duration = EncodeTime(0, n / 60, n % 60);
  s.number = 7;
  s.rangeLow = 30;
  s.rangeHigh = 130;
  static const char *const kTotals[] = {"LCpk", "LAeq", "LAFmx", "LAFmn", "LAE", "LEX,T"};
  static const double kValues[] = {101.2, 79.3, 88.2, 71.3, 104.1, 62.9};
  for (int i = 0; i < 6; ++i) {
    s.names[size_t(i)] = QString::fromLatin1(kTotals[i]);
    s.values[size_t(i)] = kValues[i];
  }
  s.columnCount = 6;

  QByteArray text;
  h.WriteText(text);
  s.WriteText(text);
  const QString path = QDir(dir).filePath(name);
  testutil::writeFile(path, text);
  return path;
}

// Events and recording beside a data file: two cues of a 30-second, 8 kHz, 8-bit
// recording, at 10 s and 100 s of the measurement.
inline void WriteCompanions(const QString &dir, const QString &baseName) {
  testutil::writeFile(QDir(dir).filePath(baseName + QStringLiteral(".SRT")),
                      "1\r\n00:00:02,000 --> 00:00:05,000\r\n08:30:15 @ (0:0:0:10)\r\n"
                      "Zdarzenie pierwsze\r\nx\r\n\r\n"
                      "2\r\n00:00:10,000 --> 00:00:20,000\r\n08:31:45 @ (0:0:1:40)\r\n"
                      "Zdarzenie drugie\r\ny\r\n\r\n");
  testutil::writeFile(QDir(dir).filePath(baseName + QStringLiteral(".WAV")),
                      WavFile(8000, 8, 30 * 8000));
}

} // namespace scene
