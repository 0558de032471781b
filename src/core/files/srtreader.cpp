#include "core/files/srtreader.h"

#include "core/items/items.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <charconv>
#include <limits>

namespace {

// An events file holds a few lines per recorded event; anything beyond this is not one.
constexpr qint64 kMaxEventsFileSize = 16 * 1024 * 1024;

// Line-by-line reader over the whole file; accepts CR LF and LF line ends.
class LineReader {
public:
  explicit LineReader(const QByteArray &text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  QByteArray Next() {
    const qsizetype end = text_.indexOf('\n', pos_);
    const qsizetype stop = end < 0 ? text_.size() : end;
    QByteArray line = text_.mid(pos_, stop - pos_);
    pos_ = end < 0 ? text_.size() : end + 1;
    if (line.endsWith('\r'))
      line.chop(1);
    return line;
  }

private:
  const QByteArray &text_;
  qsizetype pos_ = 0;
};

// Reads the fields of a line in the manner of a scanf format whose numbers are %d and
// whose other characters must match (a space matches any run of blanks, leading blanks
// before a number are skipped); trailing text after the last field is ignored.
class FieldScanner {
public:
  explicit FieldScanner(const QByteArray &line)
      : p_(line.constData()), end_(line.constData() + line.size()) {}
  bool Number(int16_t &out) {
    SkipBlanks();
    int v = 0;
    const char *start = p_;
    if (p_ < end_ && *p_ == '+')
      ++start;
    const auto r = std::from_chars(start, end_, v);
    if (r.ec != std::errc() || v < std::numeric_limits<int16_t>::min() ||
        v > std::numeric_limits<int16_t>::max())
      return false;
    out = int16_t(v);
    p_ = r.ptr;
    return true;
  }
  bool Literal(const char *lit) {
    for (; *lit; ++lit) {
      if (*lit == ' ') {
        SkipBlanks();
        continue;
      }
      if (p_ >= end_ || *p_ != *lit)
        return false;
      ++p_;
    }
    return true;
  }

private:
  void SkipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t'))
      ++p_;
  }
  const char *p_;
  const char *end_;
};

bool IsBlank(const QByteArray &line) {
  return line.trimmed().isEmpty();
}

} // namespace

std::vector<_srt_event_struct_t> ParseSrtEvents(const QByteArray &text) {
  std::vector<_srt_event_struct_t> events;
  LineReader in(text);
  while (!in.AtEnd()) {
    QByteArray line = in.Next();
    if (IsBlank(line))
      continue; // blank lines between cues, or a file that starts with one
    _srt_event_struct_t e;
    bool ok = FieldScanner(line).Number(e.cueNumber);
    if (ok) {
      ok = !in.AtEnd();
      line = in.Next();
      FieldScanner f(line);
      ok = ok && f.Number(e.startHour) && f.Literal(":") && f.Number(e.startMinute) &&
           f.Literal(":") && f.Number(e.startSecond) && f.Literal(",") &&
           f.Number(e.startMillisecond) && f.Literal(" -->") && f.Number(e.endHour) &&
           f.Literal(":") && f.Number(e.endMinute) && f.Literal(":") && f.Number(e.endSecond) &&
           f.Literal(",") && f.Number(e.endMillisecond);
    }
    QByteArray lines[3];
    for (int k = 0; ok && k < 3; ++k) {
      ok = !in.AtEnd();
      if (ok)
        lines[k] = in.Next();
    }
    if (ok) {
      FieldScanner f(lines[0]);
      int16_t ignored = 0;
      ok = f.Number(ignored) && f.Literal(":") && f.Number(ignored) && f.Literal(":") &&
           f.Number(ignored) && f.Literal(" @ (") && f.Number(e.offsetDays) && f.Literal(":") &&
           f.Number(e.offsetHours) && f.Literal(":") && f.Number(e.offsetMinutes) &&
           f.Literal(":") && f.Number(e.offsetSeconds);
    }
    // The empty line that ends a cue; the end of the file ends the last one as well.
    if (ok && !in.AtEnd())
      ok = IsBlank(in.Next());
    if (!ok) {
      // Skip the rest of the broken cue so that the next one is read from its start.
      while (!in.AtEnd() && !IsBlank(line))
        line = in.Next();
      continue;
    }
    e.cueText = FromCp1250(lines[0]) + QLatin1Char('\n') + FromCp1250(lines[1]) +
                QLatin1Char('\n') + FromCp1250(lines[2]);
    events.push_back(std::move(e));
  }
  return events;
}

WavHeaderInfo ParseWavHeader(const QByteArray &header) {
  WavHeaderInfo info;
  if (header.size() < 44)
    return info;
  const auto *b = reinterpret_cast<const unsigned char *>(header.constData());
  info.ok = true;
  info.sampleRate = qFromLittleEndian<uint32_t>(b + 24);
  info.bits = b[34];
  return info;
}

QString ProjectDirectory(const QString &projectPath) {
  const qsizetype cut = std::max(projectPath.lastIndexOf(QLatin1Char('/')),
                                 projectPath.lastIndexOf(QLatin1Char('\\')));
  return cut < 0 ? QString() : projectPath.left(cut + 1);
}

QString CompanionName(const QString &sourceFileName, const QString &extension) {
  if (sourceFileName.size() < 3)
    return {};
  return sourceFileName.left(sourceFileName.size() - 3) + extension;
}

namespace {
// Folder → its files by case-folded name (the first in listing order); set while a
// FolderListingCache lives.
QHash<QString, QHash<QString, QString>> *g_listings = nullptr;
int g_listingUsers = 0;
} // namespace

FolderListingCache::FolderListingCache() {
  if (g_listingUsers++ == 0)
    g_listings = new QHash<QString, QHash<QString, QString>>();
}

FolderListingCache::~FolderListingCache() {
  if (--g_listingUsers == 0) {
    delete g_listings;
    g_listings = nullptr;
  }
}

QString FindFileAnyCase(const QString &dir, const QString &name) {
  QString d = dir;
  d.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QString exact = d + name;
  if (QFileInfo(exact).isFile())
    return exact;
  const QDir folder(d.isEmpty() ? QStringLiteral(".") : d);
  if (g_listings) {
    auto it = g_listings->find(d);
    if (it == g_listings->end()) {
      QHash<QString, QString> byName;
      for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QString key = entry.toCaseFolded();
        if (!byName.contains(key))
          byName.insert(key, entry);
      }
      it = g_listings->insert(d, byName);
    }
    const auto found = it->constFind(name.toCaseFolded());
    return found == it->constEnd() ? exact : d + *found;
  }
  const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden);
  for (const QString &entry : entries)
    if (entry.compare(name, Qt::CaseInsensitive) == 0)
      return d + entry;
  return exact;
}

CompanionFiles ReadCompanionFiles(const QString &projectPath, const QString &sourceFileName) {
  CompanionFiles out;
  const QString dir = ProjectDirectory(projectPath);
  const QString eventsName = CompanionName(sourceFileName, QStringLiteral("SRT"));
  const QString recordingName = CompanionName(sourceFileName, QStringLiteral("WAV"));
  if (eventsName.isEmpty())
    return out;
  // The source name never carries a directory; one that does is not ours to follow.
  if (eventsName.contains(QLatin1Char('/')) || eventsName.contains(QLatin1Char('\\')))
    return out;

  QFile events(FindFileAnyCase(dir, eventsName));
  if (events.open(QIODevice::ReadOnly)) {
    out.hasEvents = true;
    if (events.size() <= kMaxEventsFileSize)
      out.events = ParseSrtEvents(events.readAll());
  }

  out.recordingPath = FindFileAnyCase(dir, recordingName);
  QFile recording(out.recordingPath);
  if (recording.open(QIODevice::ReadOnly)) {
    const WavHeaderInfo wav = ParseWavHeader(recording.read(44));
    out.hasRecording = wav.ok;
    out.recordingSampleRate = wav.sampleRate;
    out.recordingBits = wav.bits;
  }
  return out;
}
