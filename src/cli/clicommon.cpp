#include "cli/cli.h"

#include "data/appstate.h"
#include "data/items.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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

QString usageText(const CliCommand *command) {
  QString text = QStringLiteral("Użycie:\n");
  if (command) {
    text += synopsisOf(*command);
    text += QStringLiteral("Opis: vel10mon-cli %1 --help\n").arg(QString::fromUtf8(command->name));
  } else {
    for (const CliCommand *c : CliCommands())
      text += synopsisOf(*c);
    text += QStringLiteral("  vel10mon-cli --help\n");
  }
  return text;
}

} // namespace

int CliUsageError(const CliCommand *command, const QString &message) {
  if (!message.isEmpty())
    CliError(message);
  writeTo(stderr, usageText(command));
  return CliExitUsage;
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
        "  2  błędne użycie (drukowany jest sposób użycia)\n\n"
        "Polecenia:\n");
    for (const CliCommand *c : CliCommands()) {
      text += QStringLiteral("\n") + synopsisOf(*c);
      text += QString::fromUtf8(c->help);
    }
    text += QStringLiteral("\n  vel10mon-cli --help\n      Ten opis. \"vel10mon-cli POLECENIE "
                           "--help\" opisuje jedno polecenie.\n");
  } else {
    text += synopsisOf(*command);
    text += QString::fromUtf8(command->help);
  }
  writeTo(stdout, text);
}

CliArgs::CliArgs(const QStringList &args, const QStringList &valueOptions,
                 const QStringList &flags) {
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      help_ = true;
      continue;
    }
    if (a == QLatin1String("--")) {
      for (++i; i < args.size(); ++i)
        positional_ << args[i];
      break;
    }
    if (!a.startsWith(QLatin1String("--")) || a.size() == 2) {
      positional_ << a;
      continue;
    }
    QString name = a.mid(2);
    QString value;
    bool inlineValue = false;
    const qsizetype eq = name.indexOf(u'=');
    if (eq >= 0) {
      value = name.mid(eq + 1);
      name = name.left(eq);
      inlineValue = true;
    }
    if (flags.contains(name)) {
      if (inlineValue) {
        error_ = QStringLiteral("opcja --%1 nie przyjmuje wartości").arg(name);
        return;
      }
      flags_ << name;
    } else if (valueOptions.contains(name)) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) {
          error_ = QStringLiteral("opcja --%1 wymaga wartości").arg(name);
          return;
        }
        value = args[++i];
      }
      options_.emplace_back(name, value);
    } else {
      error_ = QStringLiteral("nieznana opcja --%1").arg(name);
      return;
    }
  }
}

bool CliArgs::has(const QString &name) const {
  if (flags_.contains(name))
    return true;
  for (const auto &o : options_)
    if (o.first == name)
      return true;
  return false;
}

QString CliArgs::value(const QString &name) const {
  QString v;
  for (const auto &o : options_)
    if (o.first == name)
      v = o.second.isNull() ? QStringLiteral("") : o.second;
  return v;
}

QStringList CliArgs::values(const QString &name) const {
  QStringList v;
  for (const auto &o : options_)
    if (o.first == name)
      v << o.second;
  return v;
}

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

JsonWriter &JsonWriter::key(std::string_view name) {
  value(name);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter &JsonWriter::value(double v) {
  separate();
  if (!std::isfinite(v)) {
    out_ += "null";
    return *this;
  }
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
