#include "core/files/binimport.h"

#include "core/items/appstate.h"
#include "core/items/projecttree.h"
#include "core/items/registry.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr int kHeaderBlock = 512;

uint8_t U8(const unsigned char *p) {
  return p[0];
}
uint16_t U16(const unsigned char *p) {
  return qFromLittleEndian<uint16_t>(p);
}
uint32_t U32(const unsigned char *p) {
  return qFromLittleEndian<uint32_t>(p);
}
double F32(const unsigned char *p) {
  const uint32_t bits = U32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return double(f);
}

// The guard every exposure (and every record maximum and minimum of formats B and C)
// passes before its logarithm is taken; NaN falls to the floor too.
double Guard(double e) {
  return e > 0.01 ? e : 0.001;
}

// 10·log10(x) and 20·log10(x) through log2, which the C library computes about twice as
// fast as log10; the results agree to within 1e-13 dB.
constexpr double kLog10Of2 = 0.30102999566398119521;
inline double Db10(double x) {
  return (10 * kLog10Of2) * std::log2(x);
}
inline double Db20(double x) {
  return (20 * kLog10Of2) * std::log2(x);
}

// log2 for the five levels of every history sample, within an ulp like the C library's
// but inlined and several times faster: the exponent, a table entry for the top ten
// mantissa bits and a short series for the remaining 42. Zero, subnormal, negative,
// infinite and NaN inputs are left to std::log2.
class FastLog2 {
public:
  FastLog2() {
    for (int i = 0; i < kEntries; ++i) {
      const long double m = 1.0L + static_cast<long double>(i) / kEntries;
      const long double head = std::log2(m);
      head_[i] = double(head);
      headLow_[i] = double(head - static_cast<long double>(head_[i]));
      scale_[i] = double(1.0L / (m * 4503599627370496.0L)); // 1 / (m · 2^52)
    }
  }
  double operator()(double x) const {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t biased = bits >> 52; // a set sign bit makes it 0x800 or more
    if (biased - 1 >= 0x7fe)
      return std::log2(x);
    const uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    const unsigned top = unsigned(mantissa >> 42);
    // x = 2^e · m_top · (1 + d) with 0 <= d < 2^-10.
    const double d = double(mantissa & ((uint64_t(1) << 42) - 1)) * scale_[top];
    // log2(1 + d) = (d - d²/2 + d³/3 - d⁴/4 + d⁵/5 - ...) / ln 2; the next term is below
    // 1e-19.
    constexpr double c1 = 1.4426950408889634074, c2 = -0.72134752044448170368,
                     c3 = 0.48089834696298780245, c4 = -0.36067376022224085184,
                     c5 = 0.28853900817779268147;
    const double tail = d * (c1 + d * (c2 + d * (c3 + d * (c4 + d * c5))));
    // The exponent and the head are summed exactly (Fast2Sum, the exponent being the larger
    // one or zero), so that the result is rounded once.
    const double e = double(int(biased) - 1023);
    const double sum = e + head_[top];
    const double lost = (e - sum) + head_[top];
    return sum + (lost + (headLow_[top] + tail));
  }

private:
  static constexpr int kEntries = 1024;
  double head_[kEntries]; // log2(1 + i/1024), in two parts
  double headLow_[kEntries];
  double scale_[kEntries];
};

const FastLog2 &TheFastLog2() {
  static const FastLog2 table;
  return table;
}

// A summary value that has no finite number is stored as "no value".
double Finite(double v) {
  return std::isfinite(v) ? v : kNoValue;
}

// A history sample must be one the data file's row pattern can carry back: the text
// importer reads a row field only from "000.0" to "199.9". A level below zero lies far
// under every measuring range, which the program shows as no value.
double Sample(double v) {
  if (!(v > 0)) // also NaN
    return 0;
  return v < 199.9 ? v : 199.9;
}

// Asks for huge pages behind a large buffer that is about to be filled: the columns and
// the text of a long history take about a hundred megabytes, and faulting them in small
// pages costs about as much as computing them. Only advice; nothing changes without it.
void PreferHugePages(const void *data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t first = (uintptr_t(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t last = (uintptr_t(data) + bytes) & ~(kHuge - 1);
  if (last > first)
    madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Reads until count bytes are in or the data ends; returns the bytes read.
qint64 ReadFully(QIODevice &dev, char *buf, qint64 count) {
  qint64 done = 0;
  while (done < count) {
    const qint64 n = dev.read(buf + done, count - done);
    if (n <= 0)
      break;
    done += n;
  }
  return done;
}

struct Header {
  int rangeCode = 0, weighting = 0, timeWeighting = 0, intervalCode = 0;
  int days = 0, hours = 0, minutes = 0, seconds = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int teH = 0, teM = 0, teS = 0;
  double resolution = 0;  // format A
  double calibration = 0; // format C
  double exposure = 0;
  uint32_t peak = 0;   // counts (A) or linear amplitude (B, C)
  double maxValue = 0; // counts (A) or linear energy (B, C)
  double minValue = 0;
  int overload = 0;
};

int TotalsHeaderSize(BinaryFormat f) {
  switch (f) {
  case BinaryFormat::A:
    return 41;
  case BinaryFormat::B:
    return 65;
  case BinaryFormat::C:
    return 81;
  default:
    return 0;
  }
}

Header DecodeHeader(BinaryFormat f, const unsigned char *h) {
  Header r;
  // The common run of fields (range code to start second) sits at offset 1 in formats A
  // and B and at offset 36 in format C.
  const int base = f == BinaryFormat::C ? 36 : 1;
  r.rangeCode = U8(h + base);
  r.weighting = U8(h + base + 1);
  r.timeWeighting = U8(h + base + 2);
  r.intervalCode = U8(h + base + 3);
  r.days = U8(h + base + 4);
  r.hours = U8(h + base + 5);
  r.minutes = U8(h + base + 6);
  r.seconds = U8(h + base + 7);
  r.year = U16(h + base + 8);
  r.month = U8(h + base + 10);
  r.day = U8(h + base + 11);
  r.hour = U8(h + base + 12);
  r.minute = U8(h + base + 13);
  r.second = U8(h + base + 14);
  switch (f) {
  case BinaryFormat::A:
    r.teH = U8(h + 23);
    r.teM = U8(h + 24);
    r.teS = U8(h + 25);
    r.resolution = F32(h + 26);
    r.exposure = F32(h + 30);
    r.peak = U16(h + 34);
    r.maxValue = U16(h + 36);
    r.minValue = U16(h + 38);
    r.overload = U8(h + 40);
    break;
  case BinaryFormat::B:
    r.teH = U8(h + 23);
    r.teM = U8(h + 24);
    r.teS = U8(h + 25);
    r.exposure = F32(h + 44);
    r.peak = U32(h + 48);
    r.maxValue = F32(h + 52);
    r.minValue = F32(h + 56);
    r.overload = U8(h + 60);
    break;
  case BinaryFormat::C:
    r.teH = 8;
    r.teM = 0;
    r.teS = 0;
    r.calibration = F32(h + 28);
    r.exposure = F32(h + 60);
    r.peak = U32(h + 64);
    r.maxValue = F32(h + 68);
    r.minValue = F32(h + 72);
    r.overload = U8(h + 76);
    break;
  default:
    break;
  }
  if (r.year == 0)
    r.year = f == BinaryFormat::A ? 2008 : 2006;
  if (r.month == 0)
    r.month = 1;
  if (r.day == 0)
    r.day = 1;
  if (r.second > 59)
    r.second = 0;
  return r;
}

void Range(BinaryFormat f, int code, double &low, double &high) {
  low = high = 0;
  if (f == BinaryFormat::A) {
    if (code >= 0 && code <= 3) {
      low = 15 + 20 * code;
      high = low + 60;
    }
  } else if (code == 0) {
    low = 10.0;
    high = 140.4;
  }
}

int IntervalSeconds(int code) {
  static const int table[] = {0, 1, 5, 15, 60};
  return code >= 0 && code <= 4 ? table[code] : 0;
}

const char kWeightingLetters[] = {'A', 'C', 'L', 'O', 'G'};
const char kTimeLetters[] = {'F', 'S', 'I'};

QString Messageable(const QString &path) {
  return QDir::toNativeSeparators(path);
}

QString BaseName(const QString &path) {
  const qsizetype cut =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

// The two characters just before the four-character extension, when both are digits.
uint32_t MeasurementNumber(const QString &path) {
  if (path.size() < 6)
    return 0;
  const QChar a = path.at(path.size() - 6), b = path.at(path.size() - 5);
  if (a < QLatin1Char('0') || a > QLatin1Char('9') || b < QLatin1Char('0') || b > QLatin1Char('9'))
    return 0;
  return uint32_t((a.unicode() - '0') * 10 + (b.unicode() - '0'));
}

std::unique_ptr<SummaryStruct> BuildSummary(BinaryFormat f, const Header &h, const QString &path,
                                            VelDateTime date, VelDateTime start,
                                            VelDateTime duration) {
  auto s = std::make_unique<SummaryStruct>();
  s->model = f == BinaryFormat::A ? ModelVel10v2 : f == BinaryFormat::B ? ModelVel11 : ModelKd60;
  s->date = date;
  s->startTime = start;
  s->number = MeasurementNumber(path);
  Range(f, h.rangeCode, s->scaleLow, s->scaleHigh);
  s->duration = duration;
  s->teHours = h.teH;
  s->teMinutes = h.teM;
  s->teSeconds = h.teS;
  s->overload = h.overload ? 1 : 0;

  const int w = h.weighting;
  const char W = kWeightingLetters[w];
  const char T = kTimeLetters[h.timeWeighting];
  s->rmsWeighting = W;

  const double O = f == BinaryFormat::A ? s->scaleLow : f == BinaryFormat::B ? 2.0 : h.calibration;
  const double T_s = double(h.days) * 86400 + h.hours * 3600 + h.minutes * 60 + h.seconds;
  const double fTe = f == BinaryFormat::C ? 1.0 : (h.teH * 3600.0 + h.teM * 60.0 + h.teS) / 28800;
  const double E = Guard(h.exposure);

  double peak, maxv, minv;
  if (f == BinaryFormat::A) {
    peak = h.peak * h.resolution + s->scaleLow + 5;
    maxv = h.maxValue * h.resolution + s->scaleLow;
    minv = h.minValue * h.resolution + s->scaleLow;
  } else {
    peak = h.peak == 0 ? kNoValue : Db20(double(h.peak)) + O;
    maxv = h.maxValue == 0 ? kNoValue : Db10(Guard(h.maxValue)) + O;
    minv = h.minValue == 0 ? kNoValue : Db10(Guard(h.minValue)) + O;
  }
  // A measurement of no duration has no average.
  const double leq = T_s > 0 ? Db10(E / T_s) + O : kNoValue;
  const double lex = T_s > 0 && fTe > 0 ? Db10(E / T_s * fTe) + O : kNoValue;

  int i = 0;
  auto put = [&](const QString &name, double value) {
    s->names[size_t(i)] = name;
    s->values[size_t(i)] = Finite(value);
    ++i;
  };
  const char *peakNames[] = {"LCpk", "LCpk", "LLpk", "LOpk", "LGpk"};
  put(QString::fromLatin1(peakNames[w]), peak);
  put(QStringLiteral("L%1eq").arg(QLatin1Char(W)), leq);
  put(QStringLiteral("L%1%2mx").arg(QLatin1Char(W)).arg(QLatin1Char(T)), maxv);
  put(QStringLiteral("L%1%2mn").arg(QLatin1Char(W)).arg(QLatin1Char(T)), minv);
  if (w == 0)
    put(QStringLiteral("LAE"), Db10(E) + O);
  put(QStringLiteral("LEX,T"), lex);
  put(QStringLiteral("Te"), f == BinaryFormat::C ? 28800.0 : 0.0);
  if (f == BinaryFormat::C) {
    const double scale = std::pow(10.0, O / 10) * E;
    put(QStringLiteral("E"), scale / (1e8 * 24.922873 * 3600));
    put(QStringLiteral("E8h"), T_s > 0 ? scale * 8 / (1e8 * 24.922873 * T_s) : kNoValue);
    s->columnCount = i;
  } else {
    s->columnCount = i - 1; // the Te entry is kept but not counted
  }
  return s;
}

struct HistoryNames {
  const char *rms, *peak, *col0, *col1, *col23, *col4;
};
const HistoryNames kHistoryNames[] = {
    {"A", "C", "LCpk", "LAeq", "LA", "LAeqt"},
    {"C", "C", "LCpk", "LCeq", "LC", "LCeqt"},
    {"Lin", "Lin", "LLinpk", "LLinq", "LLin", "LLineqt"},
    {"Oct", "Lin", "LLinpk", "LOctq", "LLin", "LOcteqt"},
    {"Inf", "Lin", "LLinpk", "LInfq", "LLin", "LInfeqt"},
};

struct Layout {
  int readSize;  // bytes per read
  int blockSize; // bytes per block within a read
  int recordsPerBlock;
  int recordSize;
};

Layout LayoutOf(BinaryFormat f) {
  switch (f) {
  case BinaryFormat::A:
    return {1024, 1024, 92, 11};
  case BinaryFormat::B:
    return {1536, 512, 30, 17};
  default:
    return {512, 512, 30, 17};
  }
}

// Complete records in a piece of data that starts at a block boundary.
int64_t RecordsIn(const Layout &l, int64_t bytes) {
  if (bytes <= 0)
    return 0;
  const int64_t full = bytes / l.blockSize;
  const int64_t rest = bytes % l.blockSize;
  return full * l.recordsPerBlock + std::min<int64_t>(rest / l.recordSize, l.recordsPerBlock);
}

std::unique_ptr<HistoryStruct> BuildHistory(QIODevice &dev, BinaryFormat f, const Header &h,
                                            const QString &path, VelDateTime date,
                                            VelDateTime start, const BinaryProgress &progress,
                                            QString &problem) {
  const int interval = IntervalSeconds(h.intervalCode);
  if (interval == 0) {
    problem = QStringLiteral("nieznany okres próbkowania");
    return nullptr;
  }
  const int64_t T = int64_t(h.days) * 86400 + h.hours * 3600 + h.minutes * 60 + h.seconds;
  int64_t wanted = T / interval;
  const Layout l = LayoutOf(f);
  // Format C keeps the samples of blocks missing at the end of the file as "no value", so
  // that the time axis spans the whole measurement; a duration within one day bounds them.
  const bool keepMissingEnd = f == BinaryFormat::C && T < 86400;
  // Otherwise never allocate more than the file can fill.
  if (!dev.isSequential() && !keepMissingEnd)
    wanted = std::min(wanted, RecordsIn(l, dev.size() - dev.pos()));
  if (wanted <= 0) {
    problem = QStringLiteral("brak próbek");
    return nullptr;
  }
  wanted = std::min<int64_t>(wanted, INT32_MAX);

  auto hist = std::make_unique<HistoryStruct>();
  hist->model = f == BinaryFormat::A ? ModelVel10v2 : f == BinaryFormat::B ? ModelVel11 : ModelKd60;
  hist->sourceFileName = BaseName(path);
  hist->date = date;
  hist->startTime = start;
  Range(f, h.rangeCode, hist->rangeLow, hist->rangeHigh);
  hist->scaleLow = hist->rangeLow;
  hist->scaleHigh = hist->rangeHigh;
  const HistoryNames &n = kHistoryNames[h.weighting];
  hist->rmsFilter = QString::fromLatin1(n.rms);
  hist->peakFilter = QString::fromLatin1(n.peak);
  const char T_w = kTimeLetters[h.timeWeighting];
  hist->timeWeighting = T_w;
  hist->columnCount = 6;
  hist->names[0] = QString::fromLatin1(n.col0);
  hist->names[1] = QString::fromLatin1(n.col1);
  hist->names[2] = QString::fromLatin1(n.col23) + QLatin1Char(T_w) + QStringLiteral("mx");
  hist->names[3] = QString::fromLatin1(n.col23) + QLatin1Char(T_w) + QStringLiteral("mn");
  hist->names[4] = QString::fromLatin1(n.col4);
  hist->names[5] = QStringLiteral("OVR");
  hist->intervalSeconds = uint32_t(interval);

  const int32_t count = int32_t(wanted);
  // Filled by push_back into reserved storage, so that each column is written once.
  for (int k = 0; k < 6; ++k) {
    hist->columns[size_t(k)].reserve(size_t(count));
    PreferHugePages(hist->columns[size_t(k)].data(), size_t(count) * sizeof(double));
  }
  std::vector<double> &c0 = hist->columns[0], &c1 = hist->columns[1], &c2 = hist->columns[2],
                      &c3 = hist->columns[3], &c4 = hist->columns[4], &c5 = hist->columns[5];

  if (progress.start)
    progress.start(count);

  const double low = hist->rangeLow;
  const double O = f == BinaryFormat::A ? low : f == BinaryFormat::B ? 2.0 : h.calibration;
  const double res = h.resolution;
  const double iv = interval;
  const FastLog2 &log2 = TheFastLog2();
  auto db10 = [&log2](double x) { return (10 * kLog10Of2) * log2(x); };
  auto db20 = [&log2](double x) { return (20 * kLog10Of2) * log2(x); };
  // The data is read in runs of whole reads of the layout, never more than the wanted
  // samples need, and taken one read at a time as if read alone.
  const int64_t perRead = int64_t(l.readSize / l.blockSize) * l.recordsPerBlock;
  const int64_t readsPerRun = std::max(1, (128 * 1024) / l.readSize);
  std::vector<unsigned char> run(size_t(readsPerRun * l.readSize));
  double sum = 0;
  int32_t i = 0;
  bool ended = false;
  while (i < count && !ended) {
    const int64_t reads = std::min(readsPerRun, (count - i + perRead - 1) / perRead);
    const qint64 gotRun = ReadFully(dev, reinterpret_cast<char *>(run.data()), reads * l.readSize);
    for (int64_t n = 0; n < reads && i < count; ++n) {
      const qint64 got = std::clamp<qint64>(gotRun - n * l.readSize, 0, l.readSize);
      const unsigned char *block = run.data() + n * l.readSize;
      int64_t records = std::min<int64_t>(RecordsIn(l, got), count - i);
      if (records <= 0) {
        ended = true;
        break;
      }
      for (const unsigned char *b = block; records > 0; b += l.blockSize) {
        const int inBlock = int(std::min<int64_t>(records, l.recordsPerBlock));
        records -= inBlock;
        const unsigned char *rec = b;
        for (int r = 0; r < inBlock; ++r, ++i, rec += l.recordSize) {
          const double e = Guard(F32(rec));
          sum += e;
          const double t = double(i + 1) * iv;
          if (f == BinaryFormat::A) {
            c0.push_back(Sample(U16(rec + 8) * res + low + 5));
            c1.push_back(Sample(db10(e / iv) + low));
            c2.push_back(Sample(U16(rec + 4) * res + low));
            c3.push_back(Sample(U16(rec + 6) * res + low));
            c4.push_back(Sample(db10(sum / t) + low));
            c5.push_back(rec[10] ? 1 : 0);
          } else {
            // Format C keeps the minimum before the maximum.
            const double mx = Guard(F32(rec + (f == BinaryFormat::B ? 4 : 8)));
            const double mn = Guard(F32(rec + (f == BinaryFormat::B ? 8 : 4)));
            const uint32_t pk = U32(rec + 12);
            c0.push_back(pk == 0 ? 0.001 : Sample(db20(double(pk)) + O));
            c1.push_back(Sample(db10(e / iv) + O));
            c2.push_back(Sample(db10(mx) + O));
            c3.push_back(Sample(db10(mn) + O));
            c4.push_back(Sample(db10(sum / t) + O));
            c5.push_back(rec[16] ? 1 : 0);
          }
        }
      }
      if (progress.advance)
        progress.advance(i);
      if (got < l.readSize) {
        ended = true;
        break;
      }
    }
  }
  if (i == 0) {
    problem = QStringLiteral("brak próbek");
    return nullptr;
  }
  if (keepMissingEnd && i < count) {
    for (std::vector<double> *c : {&c0, &c1, &c2, &c3, &c4, &c5})
      c->resize(size_t(count), kNoValue);
    i = count;
    if (progress.advance)
      progress.advance(i);
  }
  hist->sampleCount = i;
  FinishHistory(*hist);
  return hist;
}

} // namespace

double BinaryLog2(double x) {
  return TheFastLog2()(x);
}

BinaryFormat RecogniseBinaryFormat(const QByteArray &firstBytes) {
  if (firstBytes.isEmpty())
    return BinaryFormat::None;
  if (firstBytes.at(0) == '\0')
    return BinaryFormat::A;
  if (firstBytes.at(0) == 'Q')
    return BinaryFormat::B;
  if (firstBytes.startsWith("KD-60"))
    return BinaryFormat::C;
  return BinaryFormat::None;
}

BinaryFormat RecogniseBinaryFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return BinaryFormat::None;
  return RecogniseBinaryFormat(file.read(6));
}

bool IsBinaryHistoryPath(const QString &path) {
  return path.endsWith(QLatin1Char('h')) || path.endsWith(QLatin1Char('H'));
}

BinaryParse ParseBinaryMeter(QIODevice &dev, BinaryFormat format, const QString &path,
                             const BinaryProgress &progress) {
  BinaryParse result;
  const int size = TotalsHeaderSize(format);
  if (size == 0) {
    result.headerProblem =
        QStringLiteral("Plik %1 nie jest plikiem pomiarowym miernika.").arg(Messageable(path));
    return result;
  }
  unsigned char header[kHeaderBlock] = {};
  const qint64 got = ReadFully(dev, reinterpret_cast<char *>(header), size);
  if (got < size) {
    result.headerProblem =
        QStringLiteral("Plik %1 jest krótszy niż nagłówek pomiaru.").arg(Messageable(path));
    return result;
  }
  const Header h = DecodeHeader(format, header);
  if (h.weighting > 4 || h.timeWeighting > 2) {
    result.headerProblem =
        QStringLiteral("Plik %1 ma nieprawidłowy nagłówek: nieznany kod ważenia.")
            .arg(Messageable(path));
    return result;
  }

  const bool dateOk = h.year <= 9999 && QDate(h.year, h.month, h.day).isValid();
  const bool startOk = h.hour <= 23 && h.minute <= 59;
  const int durationHours = h.days * 24 + h.hours;
  const bool durationOk = durationHours <= 23 && h.minutes <= 59 && h.seconds <= 59;
  std::optional<VelDateTime> date, start;
  if (dateOk)
    date = EncodeDate(h.year, h.month, h.day);
  if (startOk)
    start = EncodeTime(h.hour, h.minute, h.second);
  // A duration the item cannot hold is still kept as days, so that the parser alone can
  // be used on long recordings; an import refuses it below.
  const VelDateTime duration =
      durationOk ? EncodeTime(durationHours, h.minutes, h.seconds)
                 : (double(h.days) * 86400 + h.hours * 3600 + h.minutes * 60 + h.seconds) / 86400;
  if (!dateOk || !startOk || !durationOk)
    result.headerProblem = QStringLiteral("Plik %1 ma nieprawidłowy nagłówek: data, godzina "
                                          "startu lub czas pomiaru poza zakresem.")
                               .arg(Messageable(path));

  result.summary = BuildSummary(format, h, path, date.value_or(0), start.value_or(0), duration);
  if (!dateOk)
    result.summary->date.reset();
  if (!startOk)
    result.summary->startTime.reset();

  if (IsBinaryHistoryPath(path)) {
    // The rest of the header block is reserved.
    const qint64 rest = kHeaderBlock - size;
    const qint64 skipped = ReadFully(dev, reinterpret_cast<char *>(header + size), rest);
    if (skipped < rest) {
      result.historyProblem = QStringLiteral("brak próbek");
    } else {
      result.history = BuildHistory(dev, format, h, path, date.value_or(0), start.value_or(0),
                                    progress, result.historyProblem);
      if (result.history && !dateOk)
        result.history->date.reset();
      if (result.history && !startOk)
        result.history->startTime.reset();
    }
  }
  return result;
}

BinaryParse ParseBinaryMeterFile(BinaryFormat format, const QString &path,
                                 const BinaryProgress &progress) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    BinaryParse result;
    result.opened = false;
    result.headerProblem = QStringLiteral("Nie można otworzyć pliku %1.").arg(Messageable(path));
    return result;
  }
  return ParseBinaryMeter(file, format, path, progress);
}

QByteArray BinaryDataFileText(const BinaryParse &parse) {
  QByteArray out;
  if (parse.history) {
    out.reserve(qsizetype(parse.history->sampleCount) * 50 + 1024);
    PreferHugePages(out.constData(), size_t(out.capacity()));
  }
  if (parse.history)
    parse.history->WriteText(out);
  if (parse.summary)
    parse.summary->WriteText(out);
  return out;
}

TreeNode *AttachBinaryItems(BinaryParse &parse, const QString &givenPath,
                            const QString &displayName) {
  const QString path = AbsoluteCleanPath(givenPath);
  AppState &app = App();
  RegistryAdd(app.fileList, path, displayName.isEmpty() ? QString() : displayName);
  const DataFileNodes nodes = app.tree.AddDataFileNode(displayName.isEmpty() ? path : displayName);
  if (parse.summary) {
    const QString title = parse.summary->GetTitle(true);
    app.tree.AddItemNode(nodes.summaries, title, std::move(parse.summary));
  }
  if (parse.history) {
    const QString title = parse.history->GetTitle(true);
    app.tree.AddItemNode(nodes.histories, title, std::move(parse.history));
  }
  app.tree.ExpandAll(nodes.histories);
  app.tree.ExpandAll(nodes.summaries);
  return nodes.file;
}

BinaryImportOutcome ImportBinaryFileEx(BinaryFormat format, const QString &path,
                                       const QString &displayName, const BinaryProgress &progress) {
  return ImportBinaryFileFrom(format, path, path, displayName, progress);
}

BinaryImportOutcome ImportBinaryFileFrom(BinaryFormat format, const QString &source,
                                         const QString &path, const QString &displayName,
                                         const BinaryProgress &progress) {
  BinaryImportOutcome outcome;
  if (RegistryFindFile(App().fileList, path))
    return outcome;
  BinaryParse parse;
  {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
      return outcome;
    parse = ParseBinaryMeter(file, format, path, progress);
  }
  if (progress.finish)
    progress.finish();
  if (!parse.headerProblem.isEmpty() || !parse.summary) {
    outcome.message = parse.headerProblem;
    return outcome;
  }
  // The copy becomes a data file before anything is registered, so that a failed write
  // leaves the project as it was and the binary copy whole.
  const SaveResult saved = SaveFileAtomically(path, BinaryDataFileText(parse));
  if (!saved) {
    outcome.message = saved.problem;
    return outcome;
  }
  AttachBinaryItems(parse, path, displayName);
  outcome.imported = true;
  return outcome;
}

bool ImportBinaryFile(BinaryFormat format, const QString &path, const QString &displayName,
                      const BinaryProgress &progress) {
  return ImportBinaryFileEx(format, path, displayName, progress).imported;
}
