// Text import of a long six-column history beside a plain read of the same file, which
// is the floor that no parser can beat. Prints both rates and their ratio.

#include "core/files/textimport.h"
#include "core/items/appstate.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

constexpr int kSamples = 1000000;

// Set in main before the benchmarks run, as a benchmark function receives nothing but its State.
QString g_path;

// Pads to five characters with leading zeros, so 79.3 becomes "079.3" and 0 becomes "000.0". With
// its quotes each value takes 7 bytes.
void appendValue(QByteArray &out, double v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\"%05.1f\"", v);
  out += buf;
}

QByteArray makeHistoryFile() {
  QByteArray out;
  // A row takes 49 bytes: six values of 7, five commas and the line end. 50 per row plus room for
  // the header avoids reallocation while the text grows.
  out.reserve(kSamples * 50 + 1024);
  out += "\"VEL-10v2\"\r\n\"24.05.17\"\r\n\"40-140dB \"\r\n\"RMS:A\",\"Peak:C\",\"Fast\"\r\n"
         "\"08:30:05\",\"GODZ. STARTU\"\r\n"
         "\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS 1s\"\r\n";
  // The fixed seed gives the same file on every run, which keeps rates comparable.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> level(40.0, 120.0);
  for (int i = 0; i < kSamples; ++i) {
    // One random level from 40 to 120 yields the whole row, so the columns stay in order: the peak
    // lies 15 above it, the maximum 5 above and the minimum 5 below. The extremes, 35 and 135,
    // still fit the five-character format.
    const double leq = level(rng);
    appendValue(out, leq + 15);
    out += ',';
    appendValue(out, leq);
    out += ',';
    appendValue(out, leq + 5);
    out += ',';
    appendValue(out, leq - 5);
    out += ',';
    appendValue(out, leq);
    out += ',';
    appendValue(out, 0);
    out += "\r\n";
  }
  return out;
}

void BM_PlainRead(benchmark::State &state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    QFile f(g_path);
    if (!f.open(QIODevice::ReadOnly)) {
      state.SkipWithError("cannot open");
      return;
    }
    // Uninitialized skips filling the buffer with zeros, which would otherwise be timed as part of
    // the read.
    QByteArray data(qsizetype(f.size()), Qt::Uninitialized);
    f.read(data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
    bytes += data.size();
  }
  state.SetBytesProcessed(bytes);
}

// Each iteration imports into a new application state. Building and destroying it happens with the
// clock stopped, so neither is charged to the import.
void BM_ImportTextFile(benchmark::State &state) {
  const int64_t size = QFile(g_path).size();
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto scoped = std::make_unique<ScopedAppState>();
    state.ResumeTiming();
    const bool ok = ImportTextFile(g_path, QString());
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    scoped.reset();
    state.ResumeTiming();
    bytes += size;
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ImportTextFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the rates of the runs so that their ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // The base class still prints its usual table. A run without a byte rate, such as one skipped
  // with an error, leaves no entry.
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end())
        rates[r.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir dir;
  g_path = dir.filePath(QStringLiteral("history_1M_x6.txt"));
  {
    // The block frees the text and closes the file, flushing it to disk, before any benchmark
    // opens it.
    QFile f(g_path);
    const QByteArray text = makeHistoryFile();
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(g_path));
      return 1;
    }
    std::printf("data file: %lld bytes, %d samples x 6 columns\n", (long long)text.size(),
                kSamples);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Zero means that no rate was reported, for instance because a filter left the benchmark out;
  // the ratio line is then omitted.
  double plain = 0, import = 0;
  for (const auto &[name, rate] : reporter.rates) {
    // Matches the start of the name because the library appends settings to it, such as the
    // minimum time.
    if (name.find("BM_PlainRead") == 0)
      plain = rate;
    else if (name.find("BM_ImportTextFile") == 0)
      import = rate;
  }
  if (plain > 0 && import > 0)
    std::printf("plain read %.1f MB/s, ImportTextFile %.1f MB/s, import/read ratio %.3f\n",
                plain / 1e6, import / 1e6, import / plain);
  benchmark::Shutdown();
  return 0;
}
