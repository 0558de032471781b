// Converting a long format B history into its data file, beside the text import of the
// data file it writes.

#include "core/files/binimport.h"
#include "core/items/appstate.h"

#if __has_include("project/textimport.h")
#include "core/files/textimport.h"
#define VEL_HAVE_TEXT_IMPORT 1
#endif

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// At 1000000 one-second records the header's duration comes out as 11 days, 13 h, 46 min, 40 s.
// The day count must fit one byte there, which bounds how far this can be raised.
constexpr int kSamples = 1000000;

// Writes the low byte first whatever the host's byte order: 200000 (0x00030D40) becomes 40 0D 03
// 00.
void Put32(char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = char((v >> (8 * i)) & 0xff);
}
void PutF(char *p, float f) {
  // The bits are copied with memcpy because reading a float through an integer pointer is
  // undefined behaviour.
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  Put32(p, bits);
}

// A format B history of kSamples one-second records (header block, then 512-byte blocks
// of 30 records of 17 bytes).
QByteArray FormatBHistory() {
  // Rounds up so that a partly filled last block still gets its full 512 bytes: 1000000 records
  // need 33334 blocks, the last holding 10. Zero filling covers its unused records and the 2 bytes
  // left after the 510 of each full block.
  const int blocks = (kSamples + 29) / 30;
  QByteArray b(512 + qsizetype(blocks) * 512, '\0');
  char *h = b.data();
  h[0] = 'Q';
  h[4] = 1; // 1 s
  const int64_t seconds = kSamples;
  h[5] = char(seconds / 86400);
  h[6] = char(seconds % 86400 / 3600);
  h[7] = char(seconds % 3600 / 60);
  h[8] = char(seconds % 60);
  // Split low byte first, 0xE8 then 0x07, in the same order as Put32.
  h[9] = char(2024 & 0xff);
  h[10] = char(2024 >> 8);
  h[11] = 5;
  h[12] = 17;
  h[13] = 8;
  h[14] = 30;
  h[23] = 8;
  PutF(h + 44, 1e12f);
  Put32(h + 48, 200000);
  PutF(h + 52, 1e10f);
  PutF(h + 56, 1e5f);
  for (int i = 0; i < kSamples; ++i) {
    // Records never straddle blocks, so the offset goes by block first: record 31 is the second of
    // block 1, at 512 + 512 + 17 = 1041.
    char *r = h + 512 + (i / 30) * 512 + (i % 30) * 17;
    // Swings between 20 and 80, so the converted values vary in magnitude along the file.
    const double level = 50 + 30 * std::sin(i * 0.001);
    PutF(r, float(std::pow(10.0, (level - 2) / 10)));
    PutF(r + 4, float(std::pow(10.0, (level + 5 - 2) / 10)));
    PutF(r + 8, float(std::pow(10.0, (level - 5 - 2) / 10)));
    // Divides by 20 where the floats divide by 10, and drops the fraction: level 50 gives 10^3.15,
    // stored as 1412.
    Put32(r + 12, uint32_t(std::pow(10.0, (level + 15 - 2) / 20)));
    r[16] = char(i % 1000 == 0);
  }
  return b;
}

struct Files {
  // Owns the directory on disk, which goes with both files when this object is destroyed.
  QTemporaryDir dir;
  QString meter, data;
  qint64 meterBytes = 0, dataBytes = 0;
  Files() {
    meter = dir.path() + "/POM01.vlh";
    data = dir.path() + "/POM01.txt";
    const QByteArray bytes = FormatBHistory();
    // Closed by its destructor as the constructor ends, so buffered bytes are on file before a
    // benchmark parses it.
    QFile f(meter);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    meterBytes = bytes.size();
  }
};

Files &TheFiles() {
  // Built on the first call and shared by all benchmarks. Each one calls this ahead of its timed
  // loop, which keeps generating the history out of the measurements.
  static Files files;
  return files;
}

double Mb(qint64 bytes) {
  return double(bytes) / 1e6;
}

void BM_ConvertFormatB(benchmark::State &state) {
  Files &f = TheFiles();
  for (auto _ : state) {
    BinaryParse p = ParseBinaryMeterFile(BinaryFormat::B, f.meter);
    const QByteArray text = BinaryDataFileText(p);
    WriteFileAtomically(f.data, text);
    f.dataBytes = text.size();
    benchmark::DoNotOptimize(p.history->sampleCount);
  }
  // The rate counts binary input bytes, not the text written.
  state.SetBytesProcessed(int64_t(state.iterations()) * f.meterBytes);
  state.counters["meterMB"] = Mb(f.meterBytes);
  state.counters["dataMB"] = Mb(f.dataBytes);
}
BENCHMARK(BM_ConvertFormatB)->Unit(benchmark::kMillisecond);

void BM_ParseFormatB(benchmark::State &state) {
  Files &f = TheFiles();
  for (auto _ : state) {
    BinaryParse p = ParseBinaryMeterFile(BinaryFormat::B, f.meter);
    benchmark::DoNotOptimize(p.history->sampleCount);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * f.meterBytes);
}
BENCHMARK(BM_ParseFormatB)->Unit(benchmark::kMillisecond);

void BM_WriteDataFileText(benchmark::State &state) {
  Files &f = TheFiles();
  // Parsed once outside the loop, so only composing the text is timed; the rate below therefore
  // counts output bytes.
  BinaryParse p = ParseBinaryMeterFile(BinaryFormat::B, f.meter);
  qint64 bytes = 0;
  for (auto _ : state) {
    const QByteArray text = BinaryDataFileText(p);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_WriteDataFileText)->Unit(benchmark::kMillisecond);

#ifdef VEL_HAVE_TEXT_IMPORT
// The text import of the data file that the conversion writes.
void BM_TextImportOfResult(benchmark::State &state) {
  Files &f = TheFiles();
  {
    // Writes the data file here, untimed, so this benchmark also works when a filter leaves out
    // the conversion.
    BinaryParse p = ParseBinaryMeterFile(BinaryFormat::B, f.meter);
    const QByteArray text = BinaryDataFileText(p);
    WriteFileAtomically(f.data, text);
    f.dataBytes = text.size();
  }
  for (auto _ : state) {
    // Built and destroyed within the iteration, so its cost counts as import time.
    ScopedAppState app;
    benchmark::DoNotOptimize(ImportTextFile(f.data, QString()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * f.dataBytes);
  state.counters["dataMB"] = Mb(f.dataBytes);
}
BENCHMARK(BM_TextImportOfResult)->Unit(benchmark::kMillisecond);

// Both under the same load, one after the other in each iteration; "ratio" is the
// conversion time over the import time (goal: at most 2).
void BM_ConversionOverImport(benchmark::State &state) {
  Files &f = TheFiles();
  // One untimed round first, so that neither side pays for the first touch of the files
  // and the libraries.
  {
    BinaryParse p = ParseBinaryMeterFile(BinaryFormat::B, f.meter);
    WriteFileAtomically(f.data, BinaryDataFileText(p));
  }
  {
    ScopedAppState app;
    benchmark::DoNotOptimize(ImportTextFile(f.data, QString()));
  }
  double convert = 0, import = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    {
      BinaryParse p = ParseBinaryMeterFile(BinaryFormat::B, f.meter);
      WriteFileAtomically(f.data, BinaryDataFileText(p));
    }
    // Taken after the inner block closes, so freeing the parse result counts as conversion.
    auto t1 = std::chrono::steady_clock::now();
    {
      ScopedAppState app;
      benchmark::DoNotOptimize(ImportTextFile(f.data, QString()));
    }
    auto t2 = std::chrono::steady_clock::now();
    convert += std::chrono::duration<double, std::milli>(t1 - t0).count();
    import += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["convertMs"] = convert / n;
  state.counters["importMs"] = import / n;
  // A ratio of totals, not a mean of ratios: 600 ms over 400 ms gives 1.5.
  state.counters["ratio"] = convert / import;
}
BENCHMARK(BM_ConversionOverImport)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
