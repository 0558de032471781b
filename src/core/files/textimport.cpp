/*
 * Turns the text export of a sound level meter into summary and history items in the project tree.
 * An import refuses a path that is already registered, registers a new one with its tree nodes,
 * and then hands the whole text to TextParser. The parser goes through the text block by block: a
 * line starting with '-' opens a totals block, and a quoted marker line opens a history. Each
 * block reader leaves the next block's first line in line_, which is how control passes from one
 * block to the next. The first bad block ends the import, but items already added stay, and the
 * registry entry is marked as not read to the end.
 */
#include "core/files/textimport.h"

#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/registry.h"
#include "core/items/systemerror.h"

#include <QDate>
#include <QFile>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

using Sv = std::string_view;

// Compared with whole lines, quotes included, so a marker that is the beginning of another one
// cannot match it by mistake.
constexpr Sv kLiteralVel10 = "\"VEL-10\"";
constexpr Sv kLiteralVel10v2 = "\"VEL-10v2\"";
constexpr Sv kLiteralVel11 = "\"VEL-11\"";
constexpr Sv kLiteralKd60 = "\" KD-60\"";

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
// The blanks that a scanf conversion skips.
inline bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// Gives NUL past the end, so the format tests below can look at a fixed position without checking
// the line's length first.
inline char at(Sv s, size_t i) {
  return i < s.size() ? s[i] : '\0';
}

// Reads a decimal number (optional sign, digits with an optional fraction, optional
// exponent) starting exactly at p; stop is set past the characters used. Infinities,
// NaNs and hexadecimal forms are refused, as are values that do not fit a double.
bool parseNumber(const char *p, const char *end, double &value, const char **stop) {
  const char *q = p;
  bool plus = false;
  if (q < end && (*q == '+' || *q == '-')) {
    plus = *q == '+';
    ++q;
  }
  // std::from_chars takes a leading '-' but not a '+', so after a plus the conversion starts here,
  // behind the sign.
  const char *mant = q;
  int digits = 0;
  while (q < end && isDigit(*q)) {
    ++q;
    ++digits;
  }
  if (q < end && *q == '.') {
    ++q;
    while (q < end && isDigit(*q)) {
      ++q;
      ++digits;
    }
  }
  if (digits == 0)
    return false;
  // The exponent counts only when a digit follows it: "5e" gives 5 and leaves stop at the 'e'.
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char *x = q + 1;
    if (x < end && (*x == '+' || *x == '-'))
      ++x;
    if (x < end && isDigit(*x)) {
      while (x < end && isDigit(*x))
        ++x;
      q = x;
    }
  }
  const char *from = plus ? mant : p;
  double v = 0;
  auto res = std::from_chars(from, q, v);
  // The conversion must use exactly the characters scanned above. On failure neither value nor
  // stop is changed.
  if (res.ec != std::errc() || res.ptr != q || !std::isfinite(v))
    return false;
  value = v;
  if (stop)
    *stop = q;
  return true;
}

// The conversions of a scanf template, applied one after another to one line.
class Fields {
public:
  explicit Fields(Sv line, size_t pos = 0) : s_(line), i_(pos) {}

  // %u
  bool u(uint32_t &value) {
    skipBlanks();
    size_t j = i_;
    if (j < s_.size() && s_[j] == '+')
      ++j;
    const char *b = s_.data() + j;
    const char *e = s_.data() + s_.size();
    // Read as 64 bits so that a number just over the limit, such as 4294967296, is seen and
    // refused instead of wrapping. A minus sign is refused too, because from_chars takes none for
    // unsigned types.
    uint64_t v = 0;
    auto res = std::from_chars(b, e, v);
    if (res.ec != std::errc() || res.ptr == b || v > std::numeric_limits<uint32_t>::max())
      return false;
    value = uint32_t(v);
    i_ = size_t(res.ptr - s_.data());
    return true;
  }
  // %lf
  bool f(double &value) {
    skipBlanks();
    const char *stop = nullptr;
    if (!parseNumber(s_.data() + i_, s_.data() + s_.size(), value, &stop))
      return false;
    i_ = size_t(stop - s_.data());
    return true;
  }
  // %c
  bool c(char &ch) {
    // Takes the next character whatever it is, blanks included, unlike u() and f(), which skip
    // blanks first. Separators are consumed this way without being checked.
    if (i_ >= s_.size())
      return false;
    ch = s_[i_++];
    return true;
  }
  bool c() {
    char ignored;
    return c(ignored);
  }
  // %Nc
  bool chars(size_t n) {
    // i_ never passes the end of the line, so the subtraction cannot wrap.
    if (s_.size() - i_ < n)
      return false;
    i_ += n;
    return true;
  }

private:
  void skipBlanks() {
    while (i_ < s_.size() && isBlank(s_[i_]))
      ++i_;
  }
  Sv s_;
  size_t i_;
};

// Large buffers that are filled at once are cheaper in huge pages: a few faults instead of
// one per 4 KiB page. Only a hint; nothing depends on it.
void adviseHugePages(const void *data, size_t size) {
#ifdef __linux__
  // Below two huge pages the buffer might not contain a whole aligned one. With 4 MiB there is at
  // least one: a buffer starting 1 MiB past a boundary runs from 1 to 5 MiB and holds the page
  // from 2 to 4.
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  if (size < 2 * kHuge)
    return;
  // Rounded inwards, start up and end down, so that the advice never reaches memory outside the
  // buffer.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin)
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

QString decode(Sv bytes) {
  return FromCp1250(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

// The pivot is 50: 50 gives 2050 and 51 gives 1951. Values from 100 up also work, 100 giving 2000,
// which the years with a non-digit character rely on.
int twoDigitYear(int64_t value) {
  return int(value <= 50 ? 2000 + value : 1900 + value);
}

bool validDate(int64_t year, uint32_t month, uint32_t day) {
  return year >= 1 && year <= 9999 && QDate::isValid(int(year), int(month), int(day));
}

bool validClock(uint32_t h, uint32_t m, uint32_t s) {
  return h <= 23 && m <= 59 && s <= 59;
}

// Accepts both kinds of separator on any platform. Without one, lastIndexOf gives -1, so the cut
// is at 0 and the whole path is returned.
QString baseNameOf(const QString &path) {
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return path.mid(cut + 1);
}

// Walks once through a text held in memory and adds an item to the tree for each complete block.
// It keeps a reference to the text, and line_ is a view into it, so the byte array must outlive
// the parser and stay unchanged.
class TextParser {
public:
  TextParser(const QByteArray &text, DataFileNodes nodes, QString fileNodeText, QString path)
      : text_(text), t_(text.constData()), len_(text.size()), nodes_(nodes),
        fileNodeText_(std::move(fileNodeText)), baseName_(baseNameOf(path)) {
    const void *nul = len_ > 0 ? std::memchr(t_, 0, size_t(len_)) : nullptr;
    nextNul_ = nul ? qsizetype(static_cast<const char *>(nul) - t_) : len_;
  }

  // Skips empty lines before the first block only; after a block an empty line ends the import
  // without a failure. On each turn line_ holds the first line of a block that has not been read
  // yet, and the block readers must leave it so.
  void run(TextImportResult &result) {
    readLine();
    while (pos_ < len_ && line_.empty())
      readLine();
    while (pos_ < len_ && !line_.empty()) {
      bool ok;
      if (line_[0] == '-') {
        ok = readTotals(result);
      } else if (line_ == kLiteralVel10) {
        ok = readHistory(result, true);
      } else if (line_ == kLiteralVel10v2 || line_ == kLiteralVel11 || line_ == kLiteralKd60) {
        ok = readHistory(result, false);
      } else {
        fail(ImportUnknownBlock, lineStart_, QStringLiteral("wiersz nie rozpoczyna bloku danych"));
        ok = false;
      }
      if (!ok) {
        // Items from earlier blocks remain in the tree; only the failing block is dropped.
        result.failure = failure_;
        result.failureLine = lineNumberAt(failureAt_);
        result.reason = failureReason_;
        return;
      }
    }
  }

private:
  // The line at pos_ up to a CR or a NUL; pos_ moves past the CR LF pair that the writer
  // puts after every line.
  void readLine() {
    lineStart_ = pos_;
    // Past the end the line is empty and pos_ still grows, so loops must test pos_ < len_ and not
    // equality.
    if (pos_ >= len_) {
      line_ = Sv();
      pos_ += 2;
      return;
    }
    // The next NUL is remembered and searched again only once pos_ has passed it, so a text
    // without NULs is scanned for them once and not for every line.
    if (nextNul_ < pos_) {
      const void *nul = std::memchr(t_ + pos_, 0, size_t(len_ - pos_));
      nextNul_ = nul ? qsizetype(static_cast<const char *>(nul) - t_) : len_;
    }
    const char *s = t_ + pos_;
    const qsizetype limit = nextNul_ - pos_;
    const void *cr = std::memchr(s, '\r', size_t(limit));
    const qsizetype n = cr ? qsizetype(static_cast<const char *>(cr) - s) : limit;
    line_ = Sv(s, size_t(n));
    // The two skipped characters are not checked. For a last line without CR LF this puts pos_
    // past len_, which readHistory uses to recognise such a line.
    pos_ += n + 2;
  }

  // Always returns false, so that a reader can record the failure and leave in one statement.
  bool fail(int failure, qsizetype where, const QString &reason) {
    failure_ = failure;
    failureAt_ = where;
    failureReason_ = reason;
    return false;
  }

  // Lines end at a CR, so the number of CRs before an offset numbers its line.
  int lineNumberAt(qsizetype offset) const {
    const qsizetype end = std::min(offset, len_);
    int64_t n = 1;
    for (qsizetype i = 0; i < end; ++i)
      n += t_[i] == '\r';
    return int(std::min<int64_t>(n, std::numeric_limits<int>::max()));
  }

  // Runs the remark-block reader at pos_; false when the text ends inside the block.
  bool remarks(AnyStruct &item) {
    // Works on a copy, so pos_ stays at the start of the block when the reader fails. It reads
    // from pos_ and not from line_, so no line of the block may have been taken by readLine
    // before.
    qsizetype p = pos_;
    if (!ReadTextBlock(item, text_, len_, p))
      return false;
    pos_ = p;
    return true;
  }

  // On entry line_ is the header line, and on success it is the first line after the values. The
  // item joins the tree only at the end, so a failure on the way leaves nothing behind.
  bool readTotals(TextImportResult &result) {
    // The layout and model are judged from the first bytes of the whole text, not from this block,
    // because a totals block does not name its model. A name ending in C rules out the legacy
    // layout even when the text starts with the oldest marker.
    const Sv textView(t_, size_t(len_));
    const bool legacy = textView.substr(0, 7) == Sv("\"VEL-10") && at(textView, 7) != 'v' &&
                        !fileNodeText_.endsWith(u'C') && !fileNodeText_.endsWith(u'c');
    auto s = std::make_unique<SummaryStruct>();
    Sv marker = kLiteralVel10;
    if (!legacy) {
      const Sv afterQuote = textView.substr(std::min<size_t>(1, textView.size()));
      if (afterQuote.substr(0, 6) == Sv("VEL-11")) {
        s->model = ModelVel11;
        marker = kLiteralVel11;
      } else if (afterQuote.substr(0, 8) == Sv("VEL-10v2")) {
        s->model = ModelVel10v2;
        marker = kLiteralVel10v2;
      } else if (afterQuote.substr(0, 6) == Sv(" KD-60")) {
        s->model = ModelKd60;
        marker = kLiteralKd60;
      } else {
        s->model = ModelVel10;
      }
    }
    const QString badTotals = QStringLiteral("niepoprawny wiersz bloku pomiarów całkowitych");

    // Header "-->Nr:07".
    {
      Fields f(line_);
      uint32_t number = 0;
      // Skips the six characters "-->Nr:" and reads the number after them, 7 in the example.
      if (!f.chars(6) || !f.u(number))
        return fail(ImportBadTotals, lineStart_, badTotals);
      s->number = number;
    }

    // Date line "24.05.17 08:30 10-140dB A".
    readLine();
    {
      Fields f(line_);
      int64_t year = 0;
      uint32_t month = 0, day = 0, hour = 0, minute = 0;
      double lo = 0, hi = 0;
      char weighting = 0;
      bool ok;
      if (legacy || isDigit(at(line_, 1))) {
        // Each c() eats one separator. The one between the range limits matters most: it takes the
        // '-' of "10-140", which f() would otherwise read as the sign of -140. The three
        // characters skipped before the weighting are "dB ".
        uint32_t y = 0;
        ok = f.u(y) && f.c() && f.u(month) && f.c() && f.u(day) && f.c() && f.u(hour) && f.c() &&
             f.u(minute) && f.c() && f.f(lo) && f.c() && f.f(hi) && f.chars(3) && f.c(weighting);
        year = y;
      } else {
        char c1 = 0, c2 = 0;
        ok = f.c(c1) && f.c(c2) && f.c() && f.u(month) && f.c() && f.u(day) && f.c() && f.u(hour) &&
             f.c() && f.u(minute) && f.c() && f.f(lo) && f.c() && f.f(hi) && f.chars(3) &&
             f.c(weighting);
        // The second year character can be the one after '9' in the character table: "9:" gives 10
        // * 9 + 10 = 100, which twoDigitYear turns into 2000.
        year = 10 * (int(uchar(c1)) - '0') + (int(uchar(c2)) - '0');
      }
      if (!ok)
        return fail(ImportBadTotals, lineStart_, badTotals);
      year = twoDigitYear(year);
      if (!validDate(year, month, day) || !validClock(hour, minute, 0))
        return fail(ImportBadTotals, lineStart_,
                    QStringLiteral("niemożliwa data lub godzina w bloku pomiarów całkowitych"));
      s->date = EncodeDate(int(year), int(month), int(day));
      s->startTime = EncodeTime(int(hour), int(minute), 0);
      s->scaleLow = lo;
      s->scaleHigh = hi;
      s->rmsWeighting = weighting;
    }

    // Duration line "OVL 07h59m58s" or "07h59m58s".
    readLine();
    {
      const size_t wordEnd = line_.find_first_of(" \t");
      // Without a blank wordEnd is npos, and the limit of 256 takes its place. Only "OVL" moves
      // the start of the time; any other first word is read as the time itself.
      const Sv word = line_.substr(0, std::min<size_t>(wordEnd, 256));
      size_t from = 0;
      if (word == Sv("OVL")) {
        s->overload = 1;
        from = word.size();
      }
      Fields f(line_, from);
      uint32_t h = 0, m = 0, sec = 0;
      if (!(f.u(h) && f.c() && f.u(m) && f.c() && f.u(sec)))
        return fail(ImportBadTotals, lineStart_, badTotals);
      if (!validClock(h, m, sec))
        return fail(ImportBadTotals, lineStart_,
                    QStringLiteral("niemożliwy czas trwania w bloku pomiarów całkowitych"));
      s->duration = EncodeTime(int(h), int(m), int(sec));
    }

    // A model-0 block in the extended layout may still come from a totals-only file of
    // the newer meters, which has no model line to say so; its Te line gives it away.
    bool modelFromNames = false;
    // The other models have a Te line after the duration, which is consumed below whatever it
    // holds.
    bool hasTe = !legacy && s->model != ModelVel10;
    if (!legacy && s->model == ModelVel10) {
      const qsizetype afterDuration = pos_;
      const qsizetype durationLineStart = lineStart_;
      readLine();
      if (looksLikeTeLine(line_)) {
        hasTe = true;
        modelFromNames = true;
      } else {
        // The line was read only to look at it. It belongs to the remark block, so the position
        // goes back for remarks() to read it from its start.
        pos_ = afterDuration;
        lineStart_ = durationLineStart;
      }
    } else if (hasTe) {
      readLine();
    }

    if (!legacy) {
      // Te gets a preset slot and a default of 8 h 0 min 0 s, kept when the block has no Te line
      // or that line does not start with a digit. If there are enough value lines below, they
      // overwrite the slot.
      const int teIndex = s->rmsWeighting == 'A' ? 6 : 5;
      s->names[size_t(teIndex)] = QStringLiteral("Te");
      s->values[size_t(teIndex)] = 0;
      s->teHours = 8;
      s->teMinutes = 0;
      s->teSeconds = 0;
      if (hasTe && isDigit(at(line_, 0))) {
        Fields f(line_);
        uint32_t h = 0, m = 0, sec = 0;
        if (!(f.u(h) && f.c() && f.u(m) && f.c() && f.u(sec)))
          return fail(ImportBadTotals, lineStart_, badTotals);
        s->teHours = h;
        s->teMinutes = m;
        s->teSeconds = sec;
      }
    }

    const qsizetype remarkStart = pos_;
    if (!remarks(*s))
      return fail(ImportBadTotals, remarkStart,
                  QStringLiteral("blok uwag kończy się przed końcem pliku"));
    readLine();

    // Value lines "LAeq  79.332655"; a name field holds at most ten of them.
    int count = 0;
    // Stops without consuming the line that ends the block, since run() needs it to choose the
    // next reader.
    while (!line_.empty() && line_[0] != '-' && line_ != marker) {
      // Lines beyond the limit are still read, so that the parser gets past them, but they are not
      // stored.
      if (count < kMaxNames) {
        if (line_.size() < 6)
          return fail(ImportBadTotals, lineStart_, badTotals);
        Sv name = line_.substr(0, 6);
        // For "LAeq  79.332655" the first six characters are "LAeq  " and the cut at the first
        // blank leaves "LAeq". The value is then read from that same blank onwards.
        name = name.substr(0, name.find(' '));
        double value = 0;
        // A '^' or '_' anywhere in the line replaces the number by a special value, so such a line
        // need not contain a readable one.
        if (line_.find('^') != Sv::npos) {
          value = kOverRange;
        } else if (line_.find('_') != Sv::npos) {
          value = kNoValue;
        } else {
          const size_t space = line_.find(' ');
          if (space == Sv::npos)
            return fail(ImportBadTotals, lineStart_, badTotals);
          Fields f(line_, space);
          if (!f.f(value))
            return fail(ImportBadTotals, lineStart_, badTotals);
        }
        s->names[size_t(count)] = decode(name);
        s->values[size_t(count)] = value;
        ++count;
      }
      readLine();
    }
    s->columnCount = count;
    // The text named no newer model, so the value names decide: one containing "E8h" selects
    // ModelKd60, otherwise ModelVel10v2 stands. This has to wait until all the names are read.
    if (modelFromNames) {
      s->model = ModelVel10v2;
      for (const QString &name : s->names)
        if (name.contains(QLatin1String("E8h")))
          s->model = ModelKd60;
    }
    // The title is taken first because s is empty after the move.
    const QString title = s->GetTitle(true);
    App().tree.AddItemNode(nodes_.summaries, title, std::move(s));
    ++result.summariesAdded;
    return true;
  }

  // Digits 'h' digits 'm' digits 's' and nothing else.
  static bool looksLikeTeLine(Sv line) {
    // Each unit needs at least one digit before it: "07h59m58s" passes, while "h59m58s" or a line
    // with trailing text does not.
    size_t i = 0;
    for (char unit : {'h', 'm', 's'}) {
      const size_t from = i;
      while (i < line.size() && isDigit(line[i]))
        ++i;
      if (i == from || i >= line.size() || line[i] != unit)
        return false;
      ++i;
    }
    return i == line.size();
  }

  // Reads one history in two passes over its rows, first counting and then filling the columns.
  // The steps before that follow the order of the lines, and the later ones use what the earlier
  // ones stored, such as the filters that go into the column names.
  bool readHistory(TextImportResult &result, bool vel10) {
    auto h = std::make_unique<HistoryStruct>();
    h->sourceFileName = baseName_;
    // Kept because line_ changes with every line read; the same marker appearing again ends the
    // rows and opens the next history.
    const Sv marker = line_;
    if (vel10)
      h->model = ModelVel10;
    else if (line_ == kLiteralKd60)
      h->model = ModelKd60;
    else if (line_ == kLiteralVel11)
      h->model = ModelVel11;
    else
      h->model = ModelVel10v2;
    const QString badHistory = QStringLiteral("niepoprawny wiersz bloku historii");

    // Date line "24.05.17" with its quotes.
    readLine();
    {
      Fields f(line_);
      int64_t year = 0;
      uint32_t month = 0, day = 0;
      bool ok;
      // Position 2 is the second year character, after the quote. If it is not a digit, the year
      // is worked out from the character codes as in readTotals.
      if (vel10 && !isDigit(at(line_, 2))) {
        char c1 = 0, c2 = 0;
        ok = f.c() && f.c(c1) && f.c(c2) && f.c() && f.u(month) && f.c() && f.u(day) && f.c();
        year = 10 * (int(uchar(c1)) - '0') + (int(uchar(c2)) - '0');
      } else {
        uint32_t y = 0;
        ok = f.c() && f.u(y) && f.c() && f.u(month) && f.c() && f.u(day) && f.c();
        year = y;
      }
      if (!ok)
        return fail(ImportBadHistory, lineStart_, badHistory);
      year = twoDigitYear(year);
      if (!validDate(year, month, day))
        return fail(ImportBadHistory, lineStart_,
                    QStringLiteral("niemożliwa data w bloku historii"));
      h->date = EncodeDate(int(year), int(month), int(day));
    }

    // Range line "10-140dB ".
    readLine();
    {
      Fields f(line_);
      double lo = 0, hi = 0;
      // The first c() takes the opening quote and the second the '-' between the limits, so
      // "10-140dB gives 10 and 140.
      if (!(f.c() && f.f(lo) && f.c() && f.f(hi)))
        return fail(ImportBadHistory, lineStart_, badHistory);
      h->rangeLow = lo;
      h->rangeHigh = hi;
    }

    // Weighting line "RMS:A","Peak:C","Fast".
    readLine();
    {
      // Each search starts from the previous hit and npos is passed along, so one check of quote2
      // covers all four. In the example the filters come out as "A" and "C".
      const size_t colon1 = line_.find(':');
      const size_t quote1 = colon1 == Sv::npos ? Sv::npos : line_.find('"', colon1 + 1);
      const size_t colon2 = quote1 == Sv::npos ? Sv::npos : line_.find(':', quote1);
      const size_t quote2 = colon2 == Sv::npos ? Sv::npos : line_.find('"', colon2 + 1);
      if (quote2 == Sv::npos)
        return fail(ImportBadHistory, lineStart_, badHistory);
      h->rmsFilter = decode(line_.substr(colon1 + 1, quote1 - colon1 - 1));
      h->peakFilter = decode(line_.substr(colon2 + 1, quote2 - colon2 - 1));
      if (at(line_, quote2 + 1) == ',') {
        const size_t comma = line_.find(',', quote2 + 1);
        if (comma == Sv::npos || line_.find('"', comma + 1) == Sv::npos)
          return fail(ImportBadHistory, lineStart_, badHistory);
        // Two past the comma is the first letter after the opening quote, 'F' for "Fast". A line
        // without this third field gets 'S'.
        h->timeWeighting = at(line_, comma + 2);
      } else {
        h->timeWeighting = 'S';
      }
    }

    // Start line "08:30:05","GODZ. STARTU".
    readLine();
    {
      Fields f(line_);
      uint32_t hh = 0, mm = 0, ss = 0;
      if (!(f.c() && f.u(hh) && f.c() && f.u(mm) && f.c() && f.u(ss)))
        return fail(ImportBadHistory, lineStart_, badHistory);
      if (!validClock(hh, mm, ss))
        return fail(ImportBadHistory, lineStart_,
                    QStringLiteral("niemożliwa godzina startu w bloku historii"));
      h->startTime = EncodeTime(int(hh), int(mm), int(ss));
    }

    // Column header "Lpk","Leq",...,"ZA CZAS 60s".
    readLine();
    {
      // The oldest model writes three columns and the others six; a fourth one is computed for the
      // oldest model after the rows are read.
      const int tokens = vel10 ? 3 : 6;
      size_t from = 0;
      for (int k = 0; k < tokens; ++k) {
        const size_t open = line_.find('"', from);
        const size_t close = open == Sv::npos ? Sv::npos : line_.find('"', open + 1);
        if (close == Sv::npos)
          return fail(ImportBadHistory, lineStart_, badHistory);
        const Sv token = line_.substr(open + 1, close - open - 1);
        // The filter letters go in after the first letter of the token: with RMS A and peak C,
        // "Lpk" becomes "LCpk" and "Leq" becomes "LAeq".
        QString name = decode(token.substr(0, 1));
        name += at(token, 1) == 'p' ? h->peakFilter : h->rmsFilter;
        // These columns also carry the time weighting, so a token "Lmax" at k = 2 with A and 'F'
        // becomes "LAFmax".
        if ((vel10 && k >= 2) || (!vel10 && (k == 2 || k == 3))) {
          if (h->timeWeighting != '\0')
            name += decode(Sv(&h->timeWeighting, 1));
        }
        if (token.size() > 1)
          name += decode(token.substr(1));
        h->names[size_t(k)] = name;
        from = close + 1;
      }
      h->columnCount = tokens;
      // The interval follows the second blank of the line: in "ZA CZAS 60s" that is the one before
      // 60. A column token containing a blank would shift this.
      const size_t space1 = line_.find(' ');
      const size_t space2 = space1 == Sv::npos ? Sv::npos : line_.find(' ', space1 + 1);
      uint32_t interval = 0;
      if (space2 == Sv::npos || !Fields(line_, space2).u(interval))
        return fail(ImportBadHistory, lineStart_, badHistory);
      h->intervalSeconds = interval;
    }

    const qsizetype remarkStart = pos_;
    if (!remarks(*h))
      return fail(ImportBadHistory, remarkStart,
                  QStringLiteral("blok uwag kończy się przed końcem pliku"));

    // First pass: count the rows, so that each column is allocated once.
    const qsizetype rowsStart = pos_;
    int64_t count = 0;
    // The rows end at an empty line, at a totals header or at a repeated marker. That line is not
    // counted, and the second pass leaves it for the next block.
    while (pos_ < len_) {
      readLine();
      if (line_.empty() || line_[0] == '-' || line_ == marker)
        break;
      if (pos_ > len_) // a last line without its CR LF is not a row
        break;
      ++count;
    }
    if (count == 0)
      return fail(ImportBadHistory, rowsStart, QStringLiteral("historia bez wierszy danych"));
    // Row indexes and sampleCount are 32-bit, so a larger count is refused before it is narrowed.
    if (count > std::numeric_limits<int32_t>::max())
      return fail(ImportBadHistory, rowsStart, QStringLiteral("zbyt wiele wierszy historii"));
    const int columnCount = h->columnCount;
    const int32_t rows = int32_t(count);
    h->sampleCount = rows;
    double *cols[kMaxColumns] = {};
    try {
      // The oldest model gets one column more than the text has, at index 3, for the running
      // level.
      for (int k = 0; k < columnCount + (vel10 ? 1 : 0); ++k) {
        h->columns[size_t(k)].reserve(size_t(rows));
        // The advice must come between reserve and resize: reserve provides the memory, and resize
        // is the first to write to it, which is when its pages are taken.
        adviseHugePages(h->columns[size_t(k)].data(), size_t(rows) * sizeof(double));
        h->columns[size_t(k)].resize(size_t(rows));
        // The raw pointers stay valid because the columns do not grow again in this function.
        cols[k] = h->columns[size_t(k)].data();
      }
    } catch (const std::bad_alloc &) {
      // The rows are bounded by the file, but a file of empty rows can still ask for
      // more than the machine has: the history is refused, the program goes on.
      return fail(ImportBadHistory, rowsStart,
                  QStringLiteral("za mało pamięci na wiersze historii"));
    }

    // Second pass: the rows themselves.
    pos_ = rowsStart;
    for (int32_t r = 0; r < rows; ++r) {
      // fastRow moves pos_ itself when it succeeds. When it refuses, pos_ is still at the start of
      // the row, so readLine gets the same row for parseRow.
      if (fastRow(cols, columnCount, r))
        continue;
      readLine();
      if (!parseRow(cols, columnCount, r))
        return fail(ImportBadHistory, lineStart_, badHistory);
    }
    // Loads the line after the rows into line_, as run() expects.
    readLine();

    if (vel10) {
      // The running level: the equivalent level from the first sample to each sample.
      double sum = 0;
      const double *leq = cols[1];
      double *running = cols[3];
      for (int32_t i = 0; i < rows; ++i) {
        // Levels are averaged as energies, not as decibels: samples of 80 and 90 give (10^8 +
        // 10^9) / 2 = 5.5 * 10^8, so the running level is about 87.4 and not 85.
        sum += std::pow(10.0, 0.1 * leq[i]);
        running[i] = 10.0 * std::log10(sum / double(i + 1));
      }
      QString name = QStringLiteral("LCeqt");
      // Puts the RMS filter in place of the 'C', giving "LAeqt" for filter A. With an empty filter
      // the name stays as it is.
      if (!h->rmsFilter.isEmpty())
        name[1] = h->rmsFilter[0];
      h->names[3] = name;
      h->columnCount = 4;
    }

    // Taken before the move, because h no longer points to the item afterwards and FinishHistory
    // still needs it.
    HistoryStruct *history = h.get();
    const QString title = h->GetTitle(true);
    App().tree.AddItemNode(nodes_.histories, title, std::move(h));
    FinishHistory(*history);
    ++result.historiesAdded;
    return true;
  }

  // A row exactly as the writer makes it ("ddd.d" fields, nothing else) read straight
  // from the text; false, with nothing moved, for anything else, which parseRow reads.
  bool fastRow(double *const *cols, int columnCount, int32_t r) {
    const char *p = t_ + pos_;
    const char *const end = t_ + len_;
    double values[kMaxColumns];
    for (int k = 0; k < columnCount; ++k) {
      if (k == 0) {
        // Seven characters are the two quotes and the five of "ddd.d". The length is checked
        // before anything is read, as these reads go straight to the text and not through at().
        if (end - p < 7 || p[0] != '"')
          return false;
        ++p;
      } else {
        if (end - p < 9 || p[0] != ',' || p[1] != '"')
          return false;
        p += 2;
      }
      const char ch = p[0];
      // The subtraction is unsigned, so a character below '0' wraps to a large number and the
      // single test against 9 catches both sides of the digit range.
      const unsigned d1 = unsigned(p[1] - '0'), d2 = unsigned(p[2] - '0'),
                     d4 = unsigned(p[4] - '0');
      if ((ch != ' ' && ch != '0' && ch != '1') || d1 > 9 || d2 > 9 || p[3] != '.' || d4 > 9 ||
          p[5] != '"')
        return false;
      const unsigned hundreds = ch == ' ' ? 0 : unsigned(ch - '0');
      // Built as an integer number of tenths: " 79.3" gives 793, and 793 / 10.0 is the double
      // nearest to 79.3.
      values[k] = double(((hundreds * 10 + d1) * 10 + d2) * 10 + d4) / 10.0;
      p += 6;
    }
    // The line must end right here, at its CR.
    if (p >= end || *p != '\r')
      return false;
    // Stored only after the whole row has passed, so a refused row leaves the columns untouched
    // for parseRow.
    for (int k = 0; k < columnCount; ++k)
      cols[k][r] = values[k];
    // Kept in step with pos_, as readLine would do.
    lineStart_ = pos_;
    pos_ = (p - t_) + 2;
    return true;
  }

  // One row of quoted fields; false only for a failure of the first row.
  bool parseRow(double *const *cols, int columnCount, int32_t r) {
    const char *p = line_.data();
    const char *e = p + line_.size();
    // rp marks where the next field must begin: the line's opening quote at first, then the
    // closing quote of the field just read. That is why later fields are matched with quote,
    // comma, quote.
    const char *rp = p;
    int k = 0;
    for (; k < columnCount; ++k) {
      const char *c;
      if (k == 0) {
        if (e - rp < 1 || rp[0] != '"')
          break;
        c = rp + 1;
      } else {
        if (e - rp < 3 || rp[0] != '"' || rp[1] != ',' || rp[2] != '"')
          break;
        c = rp + 3;
      }
      const char ch = c < e ? *c : '\0';
      double value = 0;
      bool have = false;
      const char *close = nullptr;
      if ((ch == ' ' || ch == '0' || ch == '1' || ch == '^' || ch == '_') && e - c >= 5 &&
          isDigit(c[1]) && isDigit(c[2]) && c[3] == '.' && isDigit(c[4])) {
        if (ch != '^' && ch != '_' && e - c >= 6 && c[5] == '"') {
          // The writer's own "000.0" form: an exact integer over ten is the nearest
          // double, as the general parser gives it.
          const int hundreds = ch == ' ' ? 0 : ch - '0';
          const int tenths =
              ((hundreds * 10 + (c[1] - '0')) * 10 + (c[2] - '0')) * 10 + (c[4] - '0');
          value = double(tenths) / 10.0;
          close = c + 5;
        } else {
          // Numbers that only begin like the writer's form come here, such as "079.33" with a
          // second decimal. If one cannot be read, the history fails on the first row; on a later
          // row the rest of the row repeats the previous one.
          const char *q = c;
          while (q < e && isBlank(*q))
            ++q;
          if (!parseNumber(q, e, value, nullptr)) {
            if (r == 0)
              return false;
            break;
          }
        }
        have = true;
      } else if (ch == '^') {
        value = kOverRange;
        have = true;
      } else if (ch == '_') {
        value = kNoValue;
        have = true;
      }
      if (!close) {
        // Without a closing quote the field counts as cut off, and it and the rest of the row are
        // filled in after the loop.
        const void *q = c < e ? std::memchr(c, '"', size_t(e - c)) : nullptr;
        if (!q)
          break;
        close = static_cast<const char *>(q);
      }
      if (!have) {
        // A field in none of the known forms: take it when it is a plain number up to
        // its closing quote (a negative level or one of four digits), else keep the
        // previous sample.
        const char *q = c;
        while (q < close && isBlank(*q))
          ++q;
        const char *stop = nullptr;
        // stop must reach the closing quote, so "-12.5" is taken but "12.5x" is not.
        have = parseNumber(q, close, value, &stop) && stop == close;
      }
      // A field without a usable value repeats the sample above it, and the first row has 0.0
      // instead. Every column thus has a value in every row.
      cols[k][r] = have ? value : (r > 0 ? cols[k][r - 1] : 0.0);
      rp = close;
    }
    // After a break k is still at the field that failed, so the filling starts with that one.
    for (; k < columnCount; ++k)
      cols[k][r] = r > 0 ? cols[k][r - 1] : 0.0;
    return true;
  }

  const QByteArray &text_;
  const char *t_;
  qsizetype len_;
  // Offset of the next unread line. It may lie past len_ after the last line.
  qsizetype pos_ = 0;
  // Offset of the line now in line_, used to report where a failure happened.
  qsizetype lineStart_ = 0;
  qsizetype nextNul_ = 0;
  Sv line_;
  DataFileNodes nodes_;
  QString fileNodeText_;
  QString baseName_;
  int failure_ = ImportNoFailure;
  // A byte offset; run() turns it into a line number only when an import fails, as that means
  // counting from the start of the text.
  qsizetype failureAt_ = 0;
  QString failureReason_;
};

// Registers the path and adds its nodes; false (with the result filled) when the path
// is already in the project.
bool beginImport(const QString &path, const QString &displayName, TextImportResult &result,
                 QString &fileNodeText) {
  AppState &app = App();
  RegistryAdd(app.fileList, path, displayName.isEmpty() ? QString() : displayName);
  // The text shown on the file's node is also what readTotals tests for a final C, so a display
  // name can influence how the file is read.
  fileNodeText = displayName.isEmpty() ? path : displayName;
  result.nodes = app.tree.AddDataFileNode(fileNodeText);
  // Set before any parsing: ok says that the file is in the project, while failure tells whether
  // its text was read completely.
  result.ok = true;
  return true;
}

// Must run before beginImport, which registers the path and would make every file look already
// loaded.
bool alreadyRegistered(const QString &path, TextImportResult &result) {
  if (!RegistryFindFile(App().fileList, path))
    return false;
  result.ok = false;
  result.alreadyLoaded = true;
  result.reason = QStringLiteral("plik jest już w projekcie");
  return true;
}

// A file whose import stopped early holds more than the project shows; rewriting it from
// the items would lose the rest, so the entry remembers it.
void markIfPartial(const QString &path, const TextImportResult &result) {
  if (result.failure == ImportNoFailure)
    return;
  if (DataStruct *entry = RegistryFind(App().fileList, path))
    entry->readToEnd = false;
}

void parseAndFinish(const QByteArray &text, const QString &path, const QString &fileNodeText,
                    TextImportResult &result) {
  // An empty text is reported as a failure too, so its registry entry is marked like that of a
  // partial import.
  if (text.isEmpty()) {
    result.failure = ImportEmptyFile;
    result.failureLine = 1;
    result.reason = TextImportFailureText(ImportEmptyFile);
  } else {
    TextParser parser(text, result.nodes, fileNodeText, path);
    parser.run(result);
  }
  App().tree.ExpandAll(result.nodes.histories);
  App().tree.ExpandAll(result.nodes.summaries);
  markIfPartial(path, result);
}

} // namespace

// Gives the general message for a failure code; the parser may put a more exact reason in the
// result.
QString TextImportFailureText(int failure) {
  switch (failure) {
  case ImportNoFailure:
    return QString();
  case ImportEmptyFile:
    return QStringLiteral("plik jest pusty");
  case ImportShortRead:
    return QStringLiteral("nie udało się odczytać całego pliku");
  case ImportBadTotals:
    return QStringLiteral("niepoprawny wiersz bloku pomiarów całkowitych");
  case ImportBadHistory:
    return QStringLiteral("niepoprawny wiersz bloku historii");
  case ImportUnknownBlock:
    return QStringLiteral("wiersz nie rozpoczyna bloku danych");
  default:
    return QStringLiteral("nieznany błąd");
  }
}

TextImportResult ImportTextFileEx(const QString &givenPath, const QString &displayName) {
  // Registered absolute, so that the project finds the file from any working directory.
  const QString path = AbsoluteCleanPath(givenPath);
  TextImportResult result;
  if (alreadyRegistered(path, result))
    return result;
  QFile file(path);
  // Opened before the path is registered, so a file that cannot be opened leaves no entry and no
  // nodes in the project.
  if (!file.open(QIODevice::ReadOnly)) {
    result.reason =
        QStringLiteral("nie można otworzyć pliku: %1").arg(SystemErrorText(file.errorString()));
    return result;
  }
  QString fileNodeText;
  beginImport(path, displayName, result, fileNodeText);

  const qint64 size = file.size();
  QByteArray text;
  if (size > 0) {
    // The limit also keeps the parser's offsets, which step two past the end of a line, far from
    // overflow.
    if (size >= std::numeric_limits<qsizetype>::max() / 2) {
      result.failure = ImportShortRead;
    } else {
      try {
        // Left uninitialized because the read fills it. The huge page advice comes before the read
        // for the same reason as with the history columns.
        text = QByteArray(qsizetype(size), Qt::Uninitialized);
        adviseHugePages(text.constData(), size_t(size));
        const qint64 got = file.read(text.data(), size);
        // Fewer bytes than announced, or -1 on a read error, count as a short read, and then
        // nothing is parsed at all.
        if (got != size)
          result.failure = ImportShortRead;
      } catch (const std::bad_alloc &) {
        result.failure = ImportShortRead;
      }
    }
  }
  file.close();
  // The file stays registered with its empty nodes and ok remains true; only the failure fields
  // and the registry entry show that its content is missing.
  if (result.failure == ImportShortRead) {
    result.failureLine = 1;
    result.reason = TextImportFailureText(ImportShortRead);
    markIfPartial(path, result);
    App().tree.ExpandAll(result.nodes.histories);
    App().tree.ExpandAll(result.nodes.summaries);
    return result;
  }
  parseAndFinish(text, path, fileNodeText, result);
  return result;
}

// True also when the parsing stopped early, since only ok is returned. Callers that need to know
// about that use ImportTextFileEx.
bool ImportTextFile(const QString &path, const QString &displayName) {
  return ImportTextFileEx(path, displayName).ok;
}

// Imports a text already in memory in the same way. The path is not opened here; it serves as the
// registry key, the source name of the histories and, without a display name, the node text.
TextImportResult ImportTextData(const QByteArray &text, const QString &givenPath,
                                const QString &displayName) {
  const QString path = AbsoluteCleanPath(givenPath);
  TextImportResult result;
  if (alreadyRegistered(path, result))
    return result;
  QString fileNodeText;
  beginImport(path, displayName, result, fileNodeText);
  parseAndFinish(text, path, fileNodeText, result);
  return result;
}
