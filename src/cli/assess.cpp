/*
 * Turns measurement files and command-line options into a noise exposure assessment printed as
 * JSON. Control starts in runAssess, which checks the options first, then loads the table records,
 * and for the task strategy also reads the task file. Levels reach the calculation by one of two
 * routes, directly from the table or grouped inside tasks, while peaks and maxima come from the
 * table levels in both cases. The first problem met ends the run with its exit code, before the
 * JSON writer is created.
 */
#include "cli/cli.h"

#include "core/levels/assessment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {
// Declared ahead because the command entry below needs its address, while its definition needs the
// entry to print the help.
int runAssess(const QStringList &args);
}

// A const object at namespace scope has internal linkage by default; this extern declaration gives
// it external linkage so that other sources can refer to it.
extern const CliCommand kAssessCommand;
const CliCommand kAssessCommand = {
    "assess",
    "[--strategy full-day|job|task] [--instrument class1|class2|dosimeter] [--te HH:MM] "
    "[--limits pl|eu] [--tasks TASKS.json] FILE...",
    "      Ocena narażenia na hałas: LEX,8h z niepewnością rozszerzoną U i porównanie z\n"
    "      wartościami dopuszczalnymi. Rekordy powstają z plików tak jak w poleceniu week;\n"
    "      pomiarem jest każdy rekord z Leq ważonym A (pozostałe są pomijane, co mówią\n"
    "      zalecenia). --strategy: full-day (pomiary całodzienne, domyślnie), job (oparte\n"
    "      na stanowisku pracy) albo task (oparte na zadaniach). --instrument: class1,\n"
    "      class2 albo dosimeter (domyślnie). --te: efektywny czas dnia pracy Te (domyślnie\n"
    "      08:00). --limits: pl (przepisy polskie, domyślnie) albo eu (dyrektywa\n"
    "      2003/10/WE). --tasks (wymagane dla task): tablica JSON zadań {\"name\", \"hours\",\n"
    "      opcjonalnie \"range\": [min, max], oraz \"levels\": [...] i/lub \"files\": [...]\n"
    "      (ścieżki względem pliku zadań)}; dla task pliki FILE służą tylko wartościom\n"
    "      szczytowym, maksymalnym i LEX,w. Drukuje {\"strategy\", \"instrument\",\n"
    "      \"limits\", \"n\", \"lpAeqTe\", \"te\" (s), \"lex8h\", \"u1\", \"c1u1\", \"u2\", "
    "\"u3\",\n"
    "      \"u\", \"U\", \"upper\", \"tasks\": [...], \"advisories\": [...], \"verdicts\":\n"
    "      [{\"name\", \"threshold\", \"value\", \"exceeded\", \"exceededWithU\"}]}\n"
    "      (\"lpAeqTe\", \"te\", \"u1\" i \"c1u1\" nie dla task, \"tasks\" tylko dla task).\n",
    runAssess};

namespace {

// On any exitCode other than CliExitOk the tasks and records may be partly filled, holding those
// read before the failure, so the caller must test exitCode before using them.
struct TaskFileResult {
  int exitCode = CliExitOk;
  std::vector<AssessTask> tasks;
  std::vector<TableRecord> records; // of every task's files
};

std::optional<double> Number(const QJsonValue &v) {
  if (!v.isDouble() || !std::isfinite(v.toDouble()))
    return std::nullopt;
  return v.toDouble();
}

// Reads TASKS.json; bad content is one line on stderr and a usage exit, an unreadable file
// a file exit.
TaskFileResult ReadTasks(const QString &path, double te) {
  TaskFileResult out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    CliError(
        QStringLiteral("%1: nie można otworzyć pliku zadań: %2").arg(path, file.errorString()));
    out.exitCode = CliExitFileError;
    return out;
  }
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
  // Captures out by reference and returns a copy of it, so that "return bad(...)" both reports the
  // problem and leaves ReadTasks with the usage exit code.
  auto bad = [&](const QString &why) {
    CliError(QStringLiteral("%1: %2").arg(path, why));
    out.exitCode = CliExitUsage;
    return out;
  };
  if (parseError.error != QJsonParseError::NoError)
    return bad(QStringLiteral("niepoprawny JSON (%1)").arg(parseError.errorString()));
  if (!doc.isArray() || doc.array().isEmpty())
    return bad(QStringLiteral("oczekiwana niepusta tablica zadań"));
  // Relative paths inside the tasks are resolved against the folder of the task file, not the
  // current one: with /a/b/t.json, "../c.txt" becomes /a/c.txt.
  const QDir base = QFileInfo(path).absoluteDir();
  int index = 0;
  for (const QJsonValue &value : doc.array()) {
    // Counted before the checks, so messages number the tasks from 1.
    ++index;
    const QJsonObject o = value.toObject();
    const QString where = QStringLiteral("zadanie %1").arg(index);
    if (!value.isObject() || !o.value(QStringLiteral("name")).isString())
      return bad(where + QStringLiteral(": brak nazwy (\"name\")"));
    AssessTask task;
    task.name = o.value(QStringLiteral("name")).toString();
    const auto hours = Number(o.value(QStringLiteral("hours")));
    // Written as !(x > 0) together with the upper bound, this accepts more than 0 up to and
    // including 24: 0 fails and 24 passes.
    if (!hours || !(*hours > 0) || *hours > 24)
      return bad(where + QStringLiteral(": \"hours\" musi być liczbą godzin od 0 do 24"));
    task.hours = *hours;
    if (o.contains(QStringLiteral("range"))) {
      const QJsonArray range = o.value(QStringLiteral("range")).toArray();
      // Anything but exactly two elements leaves both ends empty and fails the test below. [1, 1]
      // is accepted, [2, 1] is not.
      const auto lo = range.size() == 2 ? Number(range[0]) : std::nullopt;
      const auto hi = range.size() == 2 ? Number(range[1]) : std::nullopt;
      if (!lo || !hi || *lo < 0 || *hi < *lo)
        return bad(where + QStringLiteral(": \"range\" musi być parą [min, max], 0 <= min <= max"));
      task.rangeMin = lo;
      task.rangeMax = hi;
    }
    for (const QJsonValue &level : o.value(QStringLiteral("levels")).toArray()) {
      const auto v = Number(level);
      // Both bounds are exclusive, and a single bad level rejects the whole task file rather than
      // being skipped.
      if (!v || *v <= 0 || *v >= 1000)
        return bad(where + QStringLiteral(": \"levels\" muszą być poziomami w dB"));
      task.levels.push_back(*v);
    }
    QStringList files;
    for (const QJsonValue &f : o.value(QStringLiteral("files")).toArray()) {
      if (!f.isString() || f.toString().isEmpty())
        return bad(where + QStringLiteral(": \"files\" muszą być ścieżkami plików"));
      files << QDir::cleanPath(base.absoluteFilePath(f.toString()));
    }
    std::vector<TableRecord> records;
    // A loading failure keeps the loader's own exit code instead of becoming a usage error. The te
    // given here is the same one used for the table files, so all records are built with one
    // working day length.
    const int loaded = CliTableRecords(files, te, records);
    if (loaded != CliExitOk) {
      out.exitCode = loaded;
      return out;
    }
    // Levels measured in files are appended after those typed in "levels", so a task may combine
    // both. Records without an A-weighted level add nothing here, yet still go into out.records
    // below.
    for (const TableRecord &r : records)
      if (const auto level = RecordLevelA(r))
        task.levels.push_back(*level);
    out.records.insert(out.records.end(), records.begin(), records.end());
    out.tasks.push_back(task);
  }
  return out;
}

int UsageError(const QString &message) {
  CliError(message + QStringLiteral(" (vel10mon-cli assess --help)"));
  return CliExitUsage;
}

// Writes null for an absent value, so that a key already written always gets its value.
void WriteOptional(JsonWriter &j, const std::optional<double> &v) {
  if (v)
    j.value(*v);
  else
    j.null();
}

// Needed as a separate overload: an optional bool would otherwise convert to an optional double
// and true would be written as a number.
void WriteOptional(JsonWriter &j, const std::optional<bool> &v) {
  if (v)
    j.boolean(*v);
  else
    j.null();
}

int runAssess(const QStringList &args) {
  const QStringList valueOptions = {QStringLiteral("strategy"), QStringLiteral("instrument"),
                                    QStringLiteral("te"), QStringLiteral("limits"),
                                    QStringLiteral("tasks")};
  const CliArgs opts(args, valueOptions, {});
  if (!opts.ok())
    return UsageError(opts.error());
  if (opts.help()) {
    CliPrintHelp(&kAssessCommand);
    return CliExitOk;
  }
  // A repeated option is refused instead of one of its values being silently chosen.
  for (const QString &name : valueOptions)
    if (opts.values(name).size() > 1)
      return UsageError(QStringLiteral("opcja --%1 podana więcej niż raz").arg(name));

  AssessInput in;
  if (opts.has(QStringLiteral("strategy"))) {
    const auto s = StrategyFromKey(opts.value(QStringLiteral("strategy")));
    if (!s)
      return UsageError(QStringLiteral("--strategy przyjmuje full-day, job albo task"));
    in.strategy = *s;
  }
  if (opts.has(QStringLiteral("instrument"))) {
    const auto i = InstrumentFromKey(opts.value(QStringLiteral("instrument")));
    if (!i)
      return UsageError(QStringLiteral("--instrument przyjmuje class1, class2 albo dosimeter"));
    in.instrument = *i;
  }
  if (opts.has(QStringLiteral("te"))) {
    const auto te = CliParseTe(opts.value(QStringLiteral("te")));
    if (!te)
      return UsageError(QStringLiteral("niepoprawny czas --te (GG:MM)"));
    in.te = *te;
  }
  // Without --limits the first entry of LimitSets() applies, so the order of that list decides the
  // default.
  QString limits = QString::fromLatin1(LimitSets().front().key);
  if (opts.has(QStringLiteral("limits"))) {
    limits = opts.value(QStringLiteral("limits"));
    if (!FindLimitSet(limits))
      return UsageError(QStringLiteral("--limits przyjmuje pl albo eu"));
  }
  const bool taskStrategy = in.strategy == AssessStrategy::Task;
  // One comparison covers both mistakes: the task strategy without --tasks, and --tasks with
  // another strategy. The message then depends on which side is true.
  if (taskStrategy != opts.has(QStringLiteral("tasks")))
    return UsageError(taskStrategy ? QStringLiteral("strategia task wymaga --tasks")
                                   : QStringLiteral("--tasks służy tylko strategii task"));
  const QStringList files = opts.positional();
  if (files.isEmpty() && !taskStrategy)
    return UsageError(QStringLiteral("podaj co najmniej jeden plik"));

  std::vector<TableRecord> records;
  // Must follow the parsing of --te, because in.te goes into the records. With the task strategy
  // the file list may be empty here.
  const int loaded = CliTableRecords(files, in.te, records);
  if (loaded != CliExitOk)
    return loaded;
  TableLevels table = ReadTableLevels(records);
  if (taskStrategy) {
    TaskFileResult tasks = ReadTasks(opts.value(QStringLiteral("tasks")), in.te);
    if (tasks.exitCode != CliExitOk)
      return tasks.exitCode;
    in.tasks = std::move(tasks.tasks);
    // The peaks and maxima of the tasks' own files count too; the weekly exposure stays
    // the one of the files given as the table.
    std::vector<TableRecord> all = records;
    // With 5 table records and 3 from tasks, the levels are read again from all 8, and the weekly
    // value saved from the first 5 is then put back.
    all.insert(all.end(), tasks.records.begin(), tasks.records.end());
    const std::optional<double> lexW = table.lexW;
    table = ReadTableLevels(all);
    table.lexW = lexW;
  } else {
    in.levels = table.levels;
  }

  const Assessment a = Assess(in, table, limits);
  const ExposureResult &e = a.exposure;
  // An assessment that cannot be calculated ends as a usage error with its message, and no JSON is
  // printed.
  if (!e.ok()) {
    CliError(e.error);
    return CliExitUsage;
  }
  JsonWriter j;
  j.beginObject();
  j.key("strategy").value(StrategyKey(e.strategy));
  j.key("instrument").value(InstrumentKey(e.instrument));
  j.key("limits").value(a.limits);
  j.key("n").value(e.n);
  // These keys are left out entirely for the task strategy, rather than written as null; the
  // per-task figures appear under "tasks" instead.
  if (!taskStrategy) {
    j.key("lpAeqTe").value(e.lpAeqTe);
    j.key("te").value(e.te);
  }
  j.key("lex8h").value(e.lex8h);
  if (!taskStrategy) {
    j.key("u1").value(e.u1);
    j.key("c1u1").value(e.c1u1);
  }
  j.key("u2").value(e.u2);
  j.key("u3").value(e.u3);
  j.key("u").value(e.u);
  j.key("U").value(e.U);
  j.key("upper").value(e.upper);
  if (taskStrategy) {
    j.key("tasks").beginArray();
    for (const TaskOutcome &t : e.tasks) {
      j.beginObject();
      j.key("name").value(t.name);
      j.key("samples").value(t.samples);
      j.key("lpAeqT").value(t.lpAeqT);
      j.key("hours").value(t.hours);
      j.key("lex8hContribution").value(t.lex8hContribution);
      j.key("c1a").value(t.c1a);
      j.key("u1a").value(t.u1a);
      j.key("c1b").value(t.c1b);
      j.key("u1b").value(t.u1b);
      j.endObject();
    }
    j.endArray();
  }
  j.key("advisories").array(a.advisories);
  j.key("verdicts").beginArray();
  for (const Verdict &v : a.verdicts) {
    j.beginObject();
    j.key("name").value(v.name);
    j.key("threshold").value(v.threshold);
    // The key is written on its own because WriteOptional supplies the value; the two calls must
    // stay paired and in this order.
    j.key("value");
    WriteOptional(j, v.value);
    j.key("exceeded");
    WriteOptional(j, v.exceeded);
    j.key("exceededWithU");
    WriteOptional(j, v.exceededWithU);
    j.endObject();
  }
  j.endArray();
  j.endObject();
  return j.printResult();
}

} // namespace
