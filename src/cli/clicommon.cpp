/*
 * Holds what the subcommands share: reading arguments, collecting the loaded items from
 * App().tree, writing JSON to stdout and messages to stderr. A command builds a CliArgs, whose
 * constructor does all the parsing, checks help() and ok(), and then reads options and positional
 * arguments. JsonWriter appends to one string and keeps a stack with one flag per open object or
 * array, which is how it places commas by itself; nothing reaches stdout before print(). Begin and
 * end calls must pair up, and key() must be followed by exactly one value, object or array.
 */
#include "cli/cli.h"

#include "core/items/appstate.h"
#include "core/items/items.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTranslator>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

void CliError(const QString &message) {
  const QByteArray text = "vel10mon-cli: " + message.toUtf8() + "\n";
  std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

namespace {

void writeTo(FILE *stream, const QString &text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

QString synopsisOf(const CliCommand &command) {
  return QStringLiteral("  vel10mon-cli %1 %2\n")
      .arg(QString::fromUtf8(command.name), QString::fromUtf8(command.synopsis));
}

// Polish for the messages of the command-line parser, which the rest of the tool's lines
// are in; they must not depend on which Qt translations happen to be installed.
class PolishTexts : public QTranslator {
public:
  // No translation file is loaded, so the base class would call this translator empty; its texts
  // live in the table of translate().
  bool isEmpty() const override { return false; }
  QString translate(const char *context, const char *source, const char *, int) const override {
    static const struct {
      const char *context, *source, *polish;
    } kTexts[] = {
        {"QCommandLineParser", "Missing value after '%1'.", "brak wartości po \"%1\""},
        {"QCommandLineParser", "Unexpected value after '%1'.",
         "opcja \"%1\" nie przyjmuje wartości"},
    };
    // Context and source must both equal Qt's own strings to the letter, "%1" included: the parser
    // puts the option's name in after the translation.
    for (const auto &t : kTexts)
      if (std::strcmp(context, t.context) == 0 && std::strcmp(source, t.source) == 0)
        return QString::fromUtf8(t.polish);
    // A null string tells Qt that this translator has no such text, so the lookup goes on and ends
    // with the source text.
    return QString();
  }
};

} // namespace

int CliUsageError(const CliCommand *command, const QString &message) {
  // The name carries its own leading space, so one format serves both cases: "vel10mon-cli
  // convert: ..." for a command and "vel10mon-cli: ..." when command is null.
  const QString name = command ? QStringLiteral(" ") + QString::fromUtf8(command->name) : QString();
  // Both places are filled by one arg() call, so a "%1" inside the user's text is printed as typed
  // and not replaced.
  writeTo(stderr, QStringLiteral("vel10mon-cli%1: %2 (opis: vel10mon-cli%1 --help)\n")
                      .arg(name, message.isEmpty() ? QStringLiteral("błędne użycie") : message));
  return CliExitUsage;
}

void CliPrintVersion() {
  writeTo(stdout, QStringLiteral("vel10mon-cli %1\n").arg(QStringLiteral(VEL_VERSION)));
}

void CliInstallPolishTexts() {
  // Static because installTranslator() keeps only the pointer; the object has to outlive this
  // call.
  static PolishTexts texts;
  QCoreApplication::installTranslator(&texts);
}

void CliPrintHelp(const CliCommand *command) {
  QString text;
  if (!command) {
    text += QStringLiteral(
        "vel10mon-cli - narzędzie wiersza poleceń do pracy wsadowej na plikach pomiarów.\n\n"
        "Wyniki są drukowane na standardowe wyjście jako jeden dokument JSON; liczby mają\n"
        "pełną dokładność liczb podwójnej precyzji (0 i 1000 pozostają 0 i 1000).\n\n"
        "Kody wyjścia:\n"
        "  0  wykonano (także gdy import pliku zatrzymał się na błędzie 1-5: drukowane są\n"
        "     pozycje wczytane przed zatrzymaniem, a na standardowe wyjście błędów trafia\n"
        "     wiersz z numerem wiersza pliku i przyczyną)\n"
        "  1  pliku nie można otworzyć lub odczytać (jeden wiersz na wyjściu błędów)\n"
        "  2  błędne użycie: nieznana opcja, brak wartości opcji, zbędny argument (jeden\n"
        "     wiersz na wyjściu błędów)\n\n"
        "Polecenia:\n");
    for (const CliCommand *c : CliCommands()) {
      text += QStringLiteral("\n") + synopsisOf(*c);
      text += QString::fromUtf8(c->help);
    }
    text += QStringLiteral("\n  vel10mon-cli --help\n      Ten opis. \"vel10mon-cli POLECENIE "
                           "--help\" opisuje jedno polecenie.\n"
                           "\n  vel10mon-cli --version\n      Drukuje wersję programu.\n");
  } else {
    text += synopsisOf(*command);
    text += QString::fromUtf8(command->help);
  }
  writeTo(stdout, text);
}

QString CliParserError(const QCommandLineParser &parser) {
  // The parser names an unknown option without its dashes; the user typed them.
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty()) {
    const QString &name = unknown.first();
    // Only the first unknown option is reported: "x" becomes "-x" and "foo" becomes "--foo".
    return QStringLiteral("nieznana opcja \"%1%2\"")
        .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
  }
  // What is left are errors on known options, such as a missing value; PolishTexts translates
  // these once it is installed.
  return parser.errorText();
}

CliArgs::CliArgs(const QStringList &args, const QStringList &valueOptions,
                 const QStringList &flags) {
  QCommandLineParser parser;
  // Two names of one option, so isSet("help") below is also true for -h.
  parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
  // The third argument, the name of the value, is what makes an option take one; the flags below
  // are built without it.
  for (const QString &name : valueOptions)
    parser.addOption(QCommandLineOption(name, QString(), name));
  for (const QString &name : flags)
    parser.addOption(QCommandLineOption(name));
  // The parser takes the first argument for the program's name.
  if (!parser.parse(QStringList{QStringLiteral("vel10mon-cli")} + args)) {
    error_ = CliParserError(parser);
    // After an error help() stays false and no option or argument is stored, so an unknown option
    // next to --help is reported as an error.
    return;
  }
  help_ = parser.isSet(QStringLiteral("help"));
  for (const QString &name : valueOptions)
    if (parser.isSet(name))
      options_.emplace_back(name, parser.values(name));
  for (const QString &name : flags)
    if (parser.isSet(name))
      flags_ << name;
  positional_ = parser.positionalArguments();
}

bool CliArgs::has(const QString &name) const {
  if (flags_.contains(name))
    return true;
  for (const auto &o : options_)
    if (o.first == name)
      return true;
  return false;
}

// The last occurrence wins. An option given with an empty value yields "" and never null, because
// null is kept for an absent option.
QString CliArgs::value(const QString &name) const {
  for (const auto &o : options_)
    if (o.first == name && !o.second.isEmpty())
      return o.second.last().isNull() ? QStringLiteral("") : o.second.last();
  return QString();
}

QStringList CliArgs::values(const QString &name) const {
  for (const auto &o : options_)
    if (o.first == name)
      return o.second;
  return {};
}

// from_chars takes neither spaces nor a leading '+', so both are removed first: " +42 " gives 42.
// The number must use up the whole text: "12a" stops at 'a' and gives none, as do an empty text
// and a value beyond int64_t.
std::optional<int64_t> CliParseInt(const QString &text) {
  const QByteArray bytes = text.trimmed().toLatin1();
  const char *b = bytes.constData();
  const char *e = b + bytes.size();
  if (b < e && *b == '+')
    ++b;
  int64_t v = 0;
  auto res = std::from_chars(b, e, v);
  if (b == e || res.ec != std::errc() || res.ptr != e)
    return std::nullopt;
  return v;
}

// Works like CliParseInt, with the dot as decimal sign whatever the locale: "1.5" and "1e3" are
// read, "1,5" stops at the comma and gives none. from_chars also understands "inf" and "nan",
// which the isfinite() test turns away.
std::optional<double> CliParseNumber(const QString &text) {
  const QByteArray bytes = text.trimmed().toLatin1();
  const char *b = bytes.constData();
  const char *e = b + bytes.size();
  if (b < e && *b == '+')
    ++b;
  double v = 0;
  auto res = std::from_chars(b, e, v, std::chars_format::fixed | std::chars_format::scientific);
  if (b == e || res.ec != std::errc() || res.ptr != e || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// The pointers are borrowed from the tree's nodes and hold only while those items stay in it.
// Nodes with another kind of item, or with none, fail the cast and are skipped.
std::vector<HistoryStruct *> CliHistories() {
  std::vector<HistoryStruct *> out;
  App().tree.ForEach([&](TreeNode *node) {
    if (auto *h = dynamic_cast<HistoryStruct *>(node->item.get()))
      out.push_back(h);
    return true;
  });
  return out;
}

std::vector<SummaryStruct *> CliSummaries() {
  std::vector<SummaryStruct *> out;
  App().tree.ForEach([&](TreeNode *node) {
    if (auto *s = dynamic_cast<SummaryStruct *>(node->item.get()))
      out.push_back(s);
    return true;
  });
  return out;
}

// ---------------------------------------------------------------------------------------

void JsonWriter::separate() {
  // The value after a key gets no comma, since the key has already gone through here and placed
  // it. For {"a":1,"b":2} the key "a" finds the flag true and clears it, 1 only resets afterKey_,
  // and "b" finds the flag false and writes the comma.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back())
      out_ += ',';
    first_.back() = false;
  }
}

JsonWriter &JsonWriter::beginObject() {
  separate();
  out_ += '{';
  // Pushed after separate(), which must still see the flag of the enclosing container.
  first_.push_back(true);
  return *this;
}

JsonWriter &JsonWriter::endObject() {
  out_ += '}';
  first_.pop_back();
  return *this;
}

JsonWriter &JsonWriter::beginArray() {
  separate();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter &JsonWriter::endArray() {
  out_ += ']';
  first_.pop_back();
  return *this;
}

// The name is written as a string value, which gives it the comma and the escaping; afterKey_ may
// be set only after that, or value() would use it up.
JsonWriter &JsonWriter::key(std::string_view name) {
  value(name);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter &JsonWriter::value(double v) {
  separate();
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(v)) {
    out_ += "null";
    return *this;
  }
  // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308, so
  // to_chars cannot run out of room.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  return *this;
}

JsonWriter &JsonWriter::value(int64_t v) {
  separate();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  return *this;
}

JsonWriter &JsonWriter::value(const QString &text) {
  if (text.isNull())
    return null();
  const QByteArray bytes = text.toUtf8();
  return value(std::string_view(bytes.constData(), size_t(bytes.size())));
}

JsonWriter &JsonWriter::value(std::string_view text) {
  separate();
  out_ += '"';
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
    case '"':
      out_ += "\\\"";
      break;
    case '\\':
      out_ += "\\\\";
      break;
    case '\n':
      out_ += "\\n";
      break;
    case '\r':
      out_ += "\\r";
      break;
    case '\t':
      out_ += "\\t";
      break;
    default:
      if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out_ += buf;
      } else {
        out_ += ch;
      }
    }
  }
  out_ += '"';
  return *this;
}

JsonWriter &JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter &JsonWriter::boolean(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}

JsonWriter &JsonWriter::array(const double *values, size_t count) {
  beginArray();
  // Six characters per number is only an estimate to save reallocations; longer numbers still fit,
  // as the string grows.
  out_.reserve(out_.size() + count * 6);
  for (size_t i = 0; i < count; ++i)
    value(values[i]);
  return endArray();
}

JsonWriter &JsonWriter::array(const std::vector<double> &values) {
  return array(values.data(), values.size());
}

JsonWriter &JsonWriter::array(const QStringList &texts) {
  beginArray();
  for (const QString &t : texts)
    value(t);
  return endArray();
}

bool JsonWriter::print() const {
  // fwrite may only fill the buffer, so a full disk can show up as late as fflush; its result has
  // to count too.
  const bool ok = std::fwrite(out_.data(), 1, out_.size(), stdout) == out_.size() &&
                  std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
  return ok;
}

int JsonWriter::printResult() const {
  if (print())
    return CliExitOk;
  CliError(QStringLiteral("nie udało się zapisać wyniku"));
  return CliExitFileError;
}
