#include "core/items/items.h"
#include "core/items/savefile.h"

#include "core/items/appstate.h"
#include "core/levels/levels.h"
#include "core/levels/readoutindex.h"

#include <QDate>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

QByteArray ModelLiteral(int32_t model) {
  switch (model) {
  case ModelVel10:
    return QByteArrayLiteral("\"VEL-10\"");
  case ModelVel10v2:
    return QByteArrayLiteral("\"VEL-10v2\"");
  case ModelVel11:
    return QByteArrayLiteral("\"VEL-11\"");
  case ModelKd60:
    return QByteArrayLiteral("\" KD-60\"");
  default:
    return {};
  }
}

// ---------------------------------------------------------------------------------------
// Small formatting helpers: every number of a data file is formatted here with a fixed
// pattern and '.', never through the C locale (Qt sets it from the environment).

namespace {

void appendUnsigned(QByteArray &out, uint64_t v, int minDigits = 1) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  int len = int(res.ptr - buf);
  for (int i = len; i < minDigits; ++i)
    out.append('0');
  out.append(buf, len);
}

void appendSigned(QByteArray &out, int64_t v, int minDigits = 1) {
  if (v < 0) {
    out.append('-');
    appendUnsigned(out, uint64_t(0) - uint64_t(v), minDigits);
  } else {
    appendUnsigned(out, uint64_t(v), minDigits);
  }
}

// Rounds |value| × 10^decimals half away from zero. A product that lies within the
// resolution of 15 significant digits of a half counts as that half, so that 87.35 is
// taken as the decimal number it was written as and rounds up.
bool scaledRound(double value, int decimals, uint64_t &result) {
  double a = std::fabs(value);
  for (int i = 0; i < decimals; ++i)
    a *= 10.0;
  if (!(a < 9.0e18))
    return false;
  double whole = std::floor(a);
  double frac = a - whole;
  double tolerance = a * 1e-14;
  result = uint64_t(whole) + (frac >= 0.5 - tolerance ? 1 : 0);
  return true;
}

// Appends value with the pattern of intDigits leading zeros and `decimals` decimals.
void appendFixed(QByteArray &out, double value, int intDigits, int decimals, char point) {
  uint64_t scaled = 0;
  if (!scaledRound(value, decimals, scaled)) {
    // Not finite or too large for the fast path: a plain fixed rendering.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec == std::errc()) {
      for (char *p = buf; p < res.ptr; ++p)
        if (*p == '.')
          *p = point;
      out.append(buf, int(res.ptr - buf));
    }
    return;
  }
  uint64_t divisor = 1;
  for (int i = 0; i < decimals; ++i)
    divisor *= 10;
  if (value < 0 && scaled != 0)
    out.append('-');
  appendUnsigned(out, scaled / divisor, intDigits);
  if (decimals > 0) {
    out.append(point);
    appendUnsigned(out, scaled % divisor, decimals);
  }
}

void appendCFixed6(QByteArray &out, double value) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (res.ec == std::errc())
    out.append(buf, int(res.ptr - buf));
}

const char *weightingText(char w) {
  switch (w) {
  case 'F':
    return "Fast";
  case 'S':
    return "Slow";
  case 'I':
    return "Impl";
  default:
    return "";
  }
}

void appendLine(QByteArray &out, const QByteArray &line) {
  out.append(line);
  out.append("\r\n", 2);
}

// An absent date or time is written as zero: an empty field would make the importer stop
// at this item and lose every item after it in the file.
QByteArray formatOptional(const char *pattern, const std::optional<VelDateTime> &value) {
  return FormatDateTime(QString::fromLatin1(pattern), value.value_or(0.0)).toLatin1();
}

// The row field of every tenth from 000.0 to 999.9, quotes and the following comma
// included: "ddd.d",
struct RowFields {
  char field[10000][8];
  constexpr RowFields() : field() {
    for (int i = 0; i < 10000; ++i) {
      char *f = field[i];
      f[0] = '"';
      f[1] = char('0' + i / 1000);
      f[2] = char('0' + i / 100 % 10);
      f[3] = char('0' + i / 10 % 10);
      f[4] = '.';
      f[5] = char('0' + i % 10);
      f[6] = '"';
      f[7] = ',';
    }
  }
};
constexpr RowFields kRowFields;

// Where the rows being written into out go on, and the end of the room for them.
struct RowRoom {
  char *p, *end;
};
// Makes room for at least `bytes` after p.
RowRoom growRows(QByteArray &out, char *p, qsizetype bytes) {
  const qsizetype pos = p - out.data();
  out.resize(std::max(out.size() * 2, pos + bytes));
  return {out.data() + pos, out.data() + out.size()};
}

// A row number outside the common range, at most 11 integer digits; null when it needs
// the general formatter.
char *writeRowNumber(char *p, double v) {
  uint64_t scaled;
  if (!scaledRound(v, 1, scaled) || scaled >= 100000000000ULL)
    return nullptr;
  if (v < 0 && scaled != 0)
    *p++ = '-';
  uint64_t whole = scaled / 10;
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + whole % 10);
    whole /= 10;
  } while (whole);
  for (int z = n; z < 3; ++z)
    *p++ = '0';
  while (n)
    *p++ = digits[--n];
  *p++ = '.';
  *p++ = char('0' + scaled % 10);
  return p;
}

bool isAscii(const char *p, qsizetype n) {
  for (qsizetype i = 0; i < n; ++i)
    if (uchar(p[i]) >= 0x80)
      return false;
  return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Virtual operations

QObject *AnyStruct::CreateView(const QString &caption) {
  auto &factory = App().viewFactory;
  return factory ? factory(*this, caption) : nullptr;
}

QString AnyStruct::GetTitle(bool) const {
  return date ? FormatDateTime(QStringLiteral("yyyy-mm-dd"), *date) : QString();
}

HistoryStruct::HistoryStruct() = default;
HistoryStruct::~HistoryStruct() = default;

QObject *HistoryStruct::CreateView(const QString &caption) {
  return AnyStruct::CreateView(caption);
}

QString HistoryStruct::GetTitle(bool bare) const {
  QString title = bare ? QString() : QStringLiteral("Dane: ");
  if (date)
    title += FormatDateTime(QStringLiteral("yyyy-mm-dd"), *date);
  if (startTime)
    title += FormatDateTime(QStringLiteral(" hh:nn:ss"), *startTime);
  return title;
}

int HistoryStruct::WriteText(QByteArray &out) const {
  App().decimalSeparator = u'.';
  const bool known = model >= ModelVel10 && model <= ModelKd60;
  appendLine(out, ModelLiteral(model));
  appendLine(out, '"' + formatOptional("yy.mm.dd", date) + '"');

  QByteArray line;
  line.append('"');
  appendSigned(line, int64_t(std::trunc(rangeLow)));
  line.append('-');
  appendSigned(line, int64_t(std::trunc(rangeHigh)));
  line.append("dB \"");
  appendLine(out, line);

  appendLine(out, "\"RMS:" + ToCp1250(rmsFilter) + "\",\"Peak:" + ToCp1250(peakFilter) + "\",\"" +
                      weightingText(timeWeighting) + '"');
  appendLine(out, '"' + formatOptional("hh:nn:ss", startTime) + "\",\"GODZ. STARTU\"");

  // Model 0 keeps a derived running-level column in memory that the file never holds.
  int written = model == ModelVel10 ? columnCount - 1 : columnCount;
  written = std::clamp(written, 0, kMaxColumns);
  static const char *const extendedNames[] = {"Leq", "Lmx", "Lmn", "Leqt", "OVR"};
  static const char *const vel10Names[] = {"Leq", "Lmx"};
  line = "\"Lpk\"";
  if (model == ModelVel10) {
    for (int k = 0; k < std::min(columnCount - 2, 2); ++k)
      line += ",\"" + QByteArray(vel10Names[k]) + '"';
  } else {
    for (int k = 0; k < std::min(columnCount - 1, 5); ++k)
      line += ",\"" + QByteArray(extendedNames[k]) + '"';
  }
  line += ",\"ZA CZAS ";
  appendUnsigned(line, intervalSeconds);
  line += "s\"";
  appendLine(out, line);

  WriteTextBlock(*this, out);

  if (!known || written == 0 || sampleCount <= 0)
    return 1;
  // A column shorter than the history is written as zeros after its end.
  const double *col[kMaxColumns] = {};
  std::vector<double> padded[kMaxColumns];
  for (int k = 0; k < written; ++k) {
    const std::vector<double> &c = columns[size_t(k)];
    if (c.size() < size_t(sampleCount)) {
      padded[k] = c;
      padded[k].resize(size_t(sampleCount), 0.0);
      col[k] = padded[k].data();
    } else {
      col[k] = c.data();
    }
  }
  // Rows are formatted straight into the output, which is grown ahead of them and cut
  // to length at the end: a history of a million samples must be written in a fraction
  // of a second.
  const qsizetype rowMax = written * 32 + 4;
  const qsizetype start = out.size();
  out.resize(start + qsizetype(sampleCount) * (written * 8 + 2) + rowMax);
  char *p = out.data() + start;
  char *end = out.data() + out.size();
  for (int32_t i = 0; i < sampleCount; ++i) {
    if (end - p < rowMax) {
      const RowRoom room = growRows(out, p, rowMax);
      p = room.p;
      end = room.end;
    }
    // Every field is followed by a comma; the last one becomes the line end.
    for (int k = 0; k < written; ++k) {
      const double v = col[k][i];
      if (v >= 0 && v < 999.9) {
        // The common case of a level below 1000 dB, rounded by the rule of scaledRound
        // (truncation is the floor here).
        const double a = v * 10.0;
        const int whole = int(a);
        const int scaled = whole + (a - double(whole) >= 0.5 - a * 1e-14 ? 1 : 0);
        std::memcpy(p, kRowFields.field[scaled], 8);
        p += 8;
        continue;
      }
      *p++ = '"';
      if (char *q = writeRowNumber(p, v)) {
        p = q;
      } else {
        // Huge or non-finite values take the general formatter, whatever their length.
        const QByteArray text = FormatRowValue(v);
        if (end - p < text.size() + rowMax) {
          const RowRoom room = growRows(out, p, text.size() + rowMax);
          p = room.p;
          end = room.end;
        }
        std::memcpy(p, text.constData(), size_t(text.size()));
        p += text.size();
      }
      *p++ = '"';
      *p++ = ',';
    }
    p[-1] = '\r';
    *p++ = '\n';
  }
  out.resize(p - out.data());
  return 1;
}

QObject *SummaryStruct::CreateView(const QString &caption) {
  return AnyStruct::CreateView(caption);
}

QString SummaryStruct::GetTitle(bool bare) const {
  QString title = bare ? QString() : QStringLiteral("Pomiary całkowite: ");
  if (date)
    title += FormatDateTime(QStringLiteral("yyyy-mm-dd"), *date);
  title += QStringLiteral(" Numer pomiaru: ") + QString::number(number);
  return title;
}

int SummaryStruct::WriteText(QByteArray &out) const {
  App().decimalSeparator = u'.';
  QByteArray line = "-->Nr:";
  appendUnsigned(line, number, 2);
  appendLine(out, line);

  line = formatOptional("yy.mm.dd", date);
  line += formatOptional(" hh:nn ", startTime);
  appendSigned(line, int64_t(std::trunc(scaleLow)));
  line.append('-');
  appendSigned(line, int64_t(std::trunc(scaleHigh)));
  line.append("dB ");
  line.append(rmsWeighting);
  appendLine(out, line);

  line = overload ? "OVL " : "";
  line += formatOptional("hh'h'nn'm'ss's'", duration);
  appendLine(out, line);

  if (model >= ModelVel10v2 && model <= ModelKd60) {
    line.clear();
    appendFixed(line, teHours, 2, 0, '.');
    line.append('h');
    appendFixed(line, teMinutes, 2, 0, '.');
    line.append('m');
    appendFixed(line, teSeconds, 2, 0, '.');
    line.append('s');
    appendLine(out, line);
  }

  WriteTextBlock(*this, out);

  const int count = std::clamp(columnCount, 0, kMaxNames);
  for (int i = 0; i < count; ++i) {
    line = ToCp1250(names[size_t(i)]);
    const bool fullName = line.size() >= 6;
    while (line.size() < 6)
      line.append(' ');
    double v = values[size_t(i)];
    // "nan" or "inf" would not read back as a value line.
    if (!std::isfinite(v))
      v = v > 0 ? kOverRange : kNoValue;
    if (v == kNoValue)
      line.append("___._");
    else if (v == kOverRange)
      line.append("^^^.^");
    else {
      // The importer reads a number from the first space on: a name that fills its field
      // keeps one space before the value, or the line would not read back.
      if (fullName)
        line.append(' ');
      appendCFixed6(line, v);
    }
    appendLine(out, line);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------

void ClearCutAreas(HistoryStruct &history) {
  history.cutAreas.clear();
}

void FinishHistory(HistoryStruct &history) {
  history.scaleLow = history.rangeLow;
  history.scaleHigh = history.rangeHigh + 3;
  history.levelStep = NiceScale(history.scaleLow, history.scaleHigh);
  history.timeGridLines = history.sampleCount;
  while (history.timeGridLines > 20)
    history.timeGridLines /= 2;
  for (int k = 0; k < kMaxNames; ++k)
    history.columnVisible[size_t(k)] = k < history.columnCount;
  history.zoomLevel = 0;
  for (int z = 0; z < kZoomLevels; ++z) {
    history.viewFirst[size_t(z)] = 0;
    history.cursorFirst[size_t(z)] = 0;
    history.viewLast[size_t(z)] = history.sampleCount - 1;
    history.cursorLast[size_t(z)] = history.sampleCount - 1;
  }
}

double NiceScale(double &lower, double &upper) {
  if (upper < lower)
    std::swap(lower, upper); // a reversed axis is taken in order
  double d = upper - lower;
  if (d == 0) {
    d = 1;
    upper = lower + 1;
  }
  // u = 10^e; powers of ten are kept exact by dividing by the step when e < 0.
  int e = -5;
  while (d * std::pow(10.0, e) < 2 && e < 300)
    ++e;
  auto snapDown = [](double x) { return std::floor(x + 1e-9 * std::max(1.0, std::fabs(x))); };
  auto snapUp = [](double x) { return std::ceil(x - 1e-9 * std::max(1.0, std::fabs(x))); };
  if (e >= 0) {
    const double u = std::pow(10.0, e);
    lower = snapDown(lower * u) / u;
    upper = snapUp(upper * u) / u;
    return 1.0 / u;
  }
  const double step = std::pow(10.0, -e);
  lower = snapDown(lower / step) * step;
  upper = snapUp(upper / step) * step;
  return step;
}

void WriteTextBlock(const AnyStruct &item, QByteArray &out) {
  if (item.notes.isEmpty())
    return;
  // A remark holding a line break is written as several lines, counted as such, so that
  // the block reads back exactly.
  QList<QByteArray> lines;
  for (const QString &note : item.notes) {
    QString text = note;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.remove(QChar(u'\0'));
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (const QString &part : parts)
      lines.append(ToCp1250(part));
  }
  QByteArray head = "TEXT ";
  appendUnsigned(head, uint64_t(lines.size()));
  appendLine(out, head);
  for (const QByteArray &l : lines)
    appendLine(out, l);
  appendLine(out, "END");
}

// ---------------------------------------------------------------------------------------
// Line operations

qsizetype ReadLine(QByteArray &line, const QByteArray &text, qsizetype &pos) {
  // A line ends at CR (the writer puts LF after it) or NUL; the position then moves past
  // the line end pair, the same way the importer's own line reader moves.
  const qsizetype size = text.size();
  if (pos < 0)
    pos = 0;
  if (pos >= size) {
    line.resize(0);
    pos += 2;
    return 0;
  }
  const char *begin = text.constData() + pos;
  const char *end = text.constData() + size;
  const char *p = begin;
  while (p < end && *p != '\r' && *p != '\0')
    ++p;
  const qsizetype len = p - begin;
  line.resize(len);
  if (len)
    std::memcpy(line.data(), begin, size_t(len));
  pos += len + 2;
  return len;
}

qsizetype FindChar(const QByteArray &line, qsizetype start, char ch) {
  if (start < 0 || start >= line.size())
    return -1;
  const void *hit = std::memchr(line.constData() + start, ch, size_t(line.size() - start));
  return hit ? static_cast<const char *>(hit) - line.constData() : -1;
}

QByteArray ReadToken(const QByteArray &line, qsizetype &pos, qsizetype max) {
  if (pos < 0 || pos >= line.size()) {
    pos = -1;
    return {};
  }
  const qsizetype start = pos;
  qsizetype p = start;
  while (p < line.size() && p - start < max) {
    const char c = line.at(p);
    if (c == '\0' || c == '\t' || c == ' ')
      break;
    ++p;
  }
  QByteArray token = line.mid(start, p - start);
  pos = (p >= line.size() || line.at(p) == '\0') ? -1 : p;
  return token;
}

int ReadTextBlock(AnyStruct &item, const QByteArray &fullText, qsizetype length, qsizetype &pos) {
  length = std::max<qsizetype>(0, std::min(length, fullText.size()));
  // Nothing beyond the given length is read, not even the rest of a line.
  const QByteArray text = length < fullText.size() ? fullText.left(length) : fullText;
  if (pos >= length)
    return 0;
  qsizetype work = pos;
  QByteArray line;
  ReadLine(line, text, work);
  if (line.isEmpty() || line.at(0) != 'T' || !line.contains("TEXT"))
    return 1;
  if (work >= length)
    return 0;
  uint64_t count = 0;
  {
    const char *p = line.constData() + std::min<qsizetype>(5, line.size());
    const char *end = line.constData() + line.size();
    while (p < end && (*p == ' ' || *p == '\t'))
      ++p;
    if (p < end && *p == '+')
      ++p;
    std::from_chars(p, end, count);
  }
  // Exactly count lines are remarks, whatever they hold; the count is bounded by the
  // text itself, since the loop stops at its end.
  for (uint64_t i = 0; i < count; ++i) {
    const qsizetype before = work;
    ReadLine(line, text, work);
    if (work >= length) {
      // The text ends inside the block: what was read stays a remark.
      if (work > before)
        item.notes.append(FromCp1250(line));
      return 0;
    }
    item.notes.append(FromCp1250(line));
  }
  ReadLine(line, text, work);
  if (line == "END") {
    pos = work;
    return 1;
  }
  return work >= length ? 0 : 1;
}

// ---------------------------------------------------------------------------------------

namespace {

// The data-file node holding the item and its file-list entry.
struct DataFileOf {
  TreeNode *fileNode = nullptr;
  DataStruct *entry = nullptr;
};

DataFileOf FindDataFileOf(const AnyStruct &item) {
  AppState &app = App();
  ProjectTree &tree = app.tree;
  // The tables part before the first data-file node holds no data-file items.
  TreeNode *found = nullptr;
  const int firstFile = tree.FirstDataFileIndex();
  int index = 0;
  tree.ForEach([&](TreeNode *node) {
    if (index++ >= firstFile && node->item.get() == &item) {
      found = node;
      return false;
    }
    return true;
  });
  if (!found || !found->parent || !found->parent->parent)
    return {};
  TreeNode *fileNode = found->parent->parent;
  const int top = tree.topRow(fileNode);
  if (top < 1)
    return {};
  return {fileNode, RegistryAt(app.fileList, top - 1)};
}

int WriteDataFileNode(TreeNode *fileNode, DataStruct *entry) {
  if (!fileNode || !entry || entry->name.isEmpty())
    return -1;
  if (!entry->readToEnd)
    return kSaveRefusedPartial;
  QByteArray image;
  for (const auto &group : fileNode->children)
    for (const auto &child : group->children)
      if (child->item)
        child->item->WriteText(image);
  // The old file stays whole until the new one is complete on disk; until then the items
  // hold more than the file, and the write is tried again.
  const bool written = WriteFileAtomically(entry->name, image);
  entry->writePending = !written;
  return written ? 0 : -1;
}

} // namespace

int SaveDataFile(const AnyStruct &item) {
  const DataFileOf of = FindDataFileOf(item);
  return WriteDataFileNode(of.fileNode, of.entry);
}

bool DataFileWritePending(const AnyStruct &item) {
  const DataFileOf of = FindDataFileOf(item);
  return of.entry && of.entry->writePending;
}

QStringList SavePendingDataFiles() {
  AppState &app = App();
  QStringList failed;
  // Row 0 is "Zestawienia"; the data-file nodes follow in file-list order.
  for (size_t row = 1; row < app.tree.topLevel.size(); ++row) {
    DataStruct *entry = RegistryAt(app.fileList, int(row) - 1);
    if (entry && entry->writePending && WriteDataFileNode(app.tree.topLevel[row].get(), entry) != 0)
      failed << entry->name;
  }
  return failed;
}

// ---------------------------------------------------------------------------------------
// Date-time helpers

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr int64_t kMsPerDay = 86400000;
} // namespace

VelDateTime EncodeDate(int year, int month, int day) {
  const QDate d(year, month, day);
  if (!d.isValid())
    return 0;
  return double(kEpoch.daysTo(d));
}

VelDateTime EncodeTime(int hour, int minute, int second, int msec) {
  return (double(hour) * 3600000.0 + double(minute) * 60000.0 + double(second) * 1000.0 +
          double(msec)) /
         double(kMsPerDay);
}

DateParts DecodeDateTime(VelDateTime value) {
  DateParts parts{1899, 12, 30, 0, 0, 0, 0};
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
    return parts;
  double dayPart = std::floor(value);
  int64_t ms = int64_t(std::llround((value - dayPart) * double(kMsPerDay)));
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    dayPart += 1;
  }
  const QDate d = kEpoch.addDays(int64_t(dayPart));
  parts.year = d.year();
  parts.month = d.month();
  parts.day = d.day();
  parts.hour = int(ms / 3600000);
  parts.minute = int(ms / 60000 % 60);
  parts.second = int(ms / 1000 % 60);
  parts.msec = int(ms % 1000);
  return parts;
}

QString FormatDateTime(const QString &pattern, VelDateTime value) {
  const DateParts p = DecodeDateTime(value);
  QString out;
  auto two = [&out](int v) {
    v = std::abs(v) % 100;
    out += QLatin1Char(char('0' + v / 10));
    out += QLatin1Char(char('0' + v % 10));
  };
  const qsizetype n = pattern.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = pattern.at(i);
    auto next = [&](qsizetype k) { return i + k < n ? pattern.at(i + k) : QChar(); };
    if (c == u'\'') {
      qsizetype j = i + 1;
      while (j < n && pattern.at(j) != u'\'')
        out += pattern.at(j++);
      i = j + 1;
    } else if (c == u'y' && next(1) == u'y' && next(2) == u'y' && next(3) == u'y') {
      out += QStringLiteral("%1").arg(p.year, 4, 10, QLatin1Char('0'));
      i += 4;
    } else if (c == u'y' && next(1) == u'y') {
      two(p.year);
      i += 2;
    } else if (c == u'm' && next(1) == u'm') {
      two(p.month);
      i += 2;
    } else if (c == u'd' && next(1) == u'd') {
      two(p.day);
      i += 2;
    } else if (c == u'h' && next(1) == u'h') {
      two(p.hour);
      i += 2;
    } else if (c == u'n' && next(1) == u'n') {
      two(p.minute);
      i += 2;
    } else if (c == u's' && next(1) == u's') {
      two(p.second);
      i += 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Code page 1250

QByteArray ToCp1250(const QString &text) {
  bool ascii = true;
  for (QChar c : text)
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii)
    return text.toLatin1();
  QStringEncoder encoder("windows-1250");
  return encoder.encode(text);
}

QString FromCp1250(const QByteArray &bytes) {
  if (isAscii(bytes.constData(), bytes.size()))
    return QString::fromLatin1(bytes);
  QStringDecoder decoder("windows-1250");
  return decoder.decode(bytes);
}
