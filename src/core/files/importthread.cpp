#include "core/files/importthread.h"

#include "core/items/appstate.h"
#include "core/items/registry.h"
#include "core/items/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>

const char *const kUnknownBinaryFormatText = "Niedopuszczalny binarny format pliku z danymi!";
const char *const kAlreadyInProjectText = "W projekcie instnieje plik o tej nazwie.";
const char *const kNoProjectText = "Najpierw należy otworzyć projekt.";

QString BatchFailureText(int failed, int count, const QStringList &failures) {
  return QStringLiteral("Nie zaimportowano %1 z %2 wybranych plików:\n\n%3")
      .arg(failed)
      .arg(count)
      .arg(failures.join(QLatin1Char('\n')));
}

namespace {

const QString kErrorCaption = QStringLiteral("Błąd");
const QString kGeneralErrorCaption = QStringLiteral("Bląd Ogolny");

QString AfterLastSeparator(const QString &path) {
  const qsizetype cut =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

// The file at path, or a file beside it whose name differs only in letter case: meter
// media and the files copied from them do not keep one case.
QString FindIgnoringCase(const QString &path) {
  if (QFileInfo::exists(path))
    return path;
  const QFileInfo info(path);
  const QDir dir = info.dir();
  const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &entry : entries)
    if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0)
      return dir.filePath(entry);
  return QString();
}

bool SameFile(const QString &a, const QString &b) {
  const QString ca = QFileInfo(a).canonicalFilePath();
  return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

CompanionCopies::CompanionCopies() = default;
CompanionCopies::~CompanionCopies() = default;
CompanionCopies::CompanionCopies(CompanionCopies &&) noexcept = default;
CompanionCopies &CompanionCopies::operator=(CompanionCopies &&) noexcept = default;

CompanionCopies CopyCompanions(const QString &fileName, const QString &projectDirectory,
                               BinaryImportUi &ui, const QString &sourcePath) {
  CompanionCopies copies;
  if (fileName.size() < 3 || sourcePath.size() < 3)
    return copies;
  for (const char *ext : {"SRT", "WAV"}) {
    const QString wanted = sourcePath.chopped(3) + QLatin1String(ext);
    const QString companion = fileName.chopped(3) + QLatin1String(ext);
    const QString found = FindIgnoringCase(wanted);
    if (found.isEmpty())
      continue;
    const QString destination = projectDirectory + companion;
    // A companion already in the project directory is not copied onto itself.
    if (SameFile(found, destination))
      continue;
    QFile in(found);
    if (!in.open(QIODevice::ReadOnly)) {
      copies.problem =
          QStringLiteral("Nie można odczytać pliku %1.").arg(QDir::toNativeSeparators(found));
      break;
    }
    ui.progressSetMaximum(int(std::min<qint64>(in.size() / 8192 + 1, INT32_MAX)));
    ui.progressSetPosition(0);
    auto out = std::make_unique<AtomicFile>(destination);
    bool written = out->open();
    QByteArray piece(8192, Qt::Uninitialized);
    int position = 0;
    while (written) {
      const qint64 n = in.read(piece.data(), piece.size());
      if (n < 0) {
        written = false;
        copies.problem =
            QStringLiteral("Nie można odczytać pliku %1.").arg(QDir::toNativeSeparators(found));
        break;
      }
      if (n == 0)
        break;
      written = out->write(piece.constData(), n);
      ui.progressSetPosition(++position);
      ui.processEvents();
    }
    if (!written) {
      if (copies.problem.isEmpty())
        copies.problem = out->problem();
      break;
    }
    copies.staged.push_back(std::move(out));
  }
  // A recording cut short is worth nothing: the import stops with the first failure.
  if (!copies.problem.isEmpty())
    copies.staged.clear();
  return copies;
}

BinaryImportThread::BinaryImportThread(BinaryImportUi &ui, QObject *parent)
    : QThread(parent), ui_(ui) {
  start();
}

BinaryImportThread::~BinaryImportThread() {
  {
    QMutexLocker lock(&mutex_);
    stopping_ = true;
    wake_.wakeAll();
    uiDone_.wakeAll();
  }
  // The worker is either waiting (and leaves at once) or between two UI steps, which it
  // no longer waits for; a conversion on its own takes milliseconds.
  wait();
}

bool BinaryImportThread::request(const QString &sourcePath) {
  return requestAll({sourcePath});
}

bool BinaryImportThread::requestAll(const QStringList &sourcePaths) {
  QMutexLocker lock(&mutex_);
  if (busy_ || hasRequest_ || stopping_ || sourcePaths.isEmpty())
    return false;
  pending_ = sourcePaths;
  hasRequest_ = true;
  wake_.wakeOne();
  return true;
}

bool BinaryImportThread::busy() const {
  QMutexLocker lock(&mutex_);
  return busy_ || hasRequest_;
}

void BinaryImportThread::run() {
  for (;;) {
    QStringList sources;
    {
      QMutexLocker lock(&mutex_);
      busy_ = false;
      while (!hasRequest_ && !stopping_)
        wake_.wait(&mutex_);
      if (stopping_)
        return;
      sources = pending_;
      hasRequest_ = false;
      busy_ = true;
    }
    batchCount_ = int(sources.size());
    batchFailures_.clear();
    for (batchNumber_ = 1; batchNumber_ <= batchCount_; ++batchNumber_) {
      const QString &source = sources[batchNumber_ - 1];
      batchFile_ = QDir::toNativeSeparators(source);
      handle(source);
    }
    // A multi-selection keeps its progress dialog up between its files.
    if (batchCount_ > 1)
      onUi([this] { ui_.progressHide(); });
    if (!batchFailures_.isEmpty()) {
      const QString text =
          BatchFailureText(int(batchFailures_.size()), batchCount_, batchFailures_);
      onUi([this, text] { ui_.showMessage(kErrorCaption, text); });
    }
    batchCount_ = 0;
    emit requestDone();
  }
}

bool BinaryImportThread::onUi(const std::function<void()> &fn) {
  quint64 ticket;
  {
    QMutexLocker lock(&mutex_);
    if (stopping_)
      return false;
    ticket = ++uiTicket_;
  }
  // Queued to this object, which lives on the UI thread; a pending step is dropped with
  // the object when the program ends, so the wait below can always be given up.
  QMetaObject::invokeMethod(
      this,
      [this, fn, ticket] {
        fn();
        QMutexLocker lock(&mutex_);
        uiFinished_ = ticket;
        uiDone_.wakeAll();
      },
      Qt::QueuedConnection);
  QMutexLocker lock(&mutex_);
  while (uiFinished_ < ticket && !stopping_)
    uiDone_.wait(&mutex_);
  return uiFinished_ >= ticket;
}

void BinaryImportThread::report(const QString &caption, const QString &text) {
  if (batchCount_ > 1) {
    batchFailures_ << batchFile_ + QStringLiteral(": ") + text;
    return;
  }
  onUi([this, caption, text] { ui_.showMessage(caption, text); });
}

void BinaryImportThread::hideProgress() {
  if (batchCount_ > 1 && batchNumber_ < batchCount_)
    return;
  ui_.progressHide();
}

void BinaryImportThread::handle(const QString &source) {
  BinaryFormat format = BinaryFormat::None;
  {
    QFile file(source);
    if (file.open(QIODevice::ReadOnly))
      format = RecogniseBinaryFormat(file.read(6));
  }
  if (format == BinaryFormat::None) {
    report(kErrorCaption, QString::fromUtf8(kUnknownBinaryFormatText));
    return;
  }

  QString directory;
  if (!onUi([&] { directory = ui_.projectDirectory(); }))
    return;
  if (directory.isEmpty()) {
    report(kErrorCaption, QString::fromUtf8(kNoProjectText));
    return;
  }
  const QString fileName = AfterLastSeparator(source);
  const QString destination = directory + fileName;

  bool registered = true;
  if (!onUi([&] { registered = RegistryFindFile(App().fileList, destination) != nullptr; }))
    return;
  if (registered) {
    report(kGeneralErrorCaption, QString::fromUtf8(kAlreadyInProjectText));
    return;
  }

  if (!onUi([this, fileName] {
        ui_.progressShow();
        if (batchCount_ > 1)
          ui_.progressSetFile(batchNumber_, batchCount_, fileName);
      }))
    return;
  auto advance = [this] { ui_.progressSetPosition(ui_.progressPosition() + 1); };
  auto fail = [this](const QString &text) {
    onUi([this] {
      hideProgress();
      QDir::setCurrent(App().startDirectory);
    });
    report(kErrorCaption, text);
  };

  // The file is copied in pieces rather than held whole, so that a large file chosen by
  // mistake costs no memory; a file chosen inside the project directory is already there.
  // The copy waits under a temporary name until its data file is written, so a failure
  // leaves the project directory as it was.
  std::unique_ptr<AtomicFile> copy;
  QString parsed = destination;
  {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
      fail(QStringLiteral("Nie można odczytać pliku %1.").arg(QDir::toNativeSeparators(source)));
      return;
    }
    const bool inPlace = SameFile(source, destination);
    if (!onUi(advance))
      return;
    if (!inPlace) {
      copy = std::make_unique<AtomicFile>(destination);
      bool written = copy->open();
      QString problem = copy->problem();
      QByteArray piece(1 << 20, Qt::Uninitialized);
      while (written) {
        const qint64 n = in.read(piece.data(), piece.size());
        if (n < 0) {
          written = false;
          problem =
              QStringLiteral("Nie można odczytać pliku %1.").arg(QDir::toNativeSeparators(source));
        }
        if (n <= 0)
          break;
        written = copy->write(piece.constData(), n);
        if (!written)
          problem = copy->problem();
      }
      if (!written) {
        fail(problem);
        return;
      }
      parsed = copy->temporaryPath();
    }
  }

  CompanionCopies companions;
  if (format == BinaryFormat::B || format == BinaryFormat::C) {
    fileName_ = fileName;
    projectDirectory_ = directory;
    sourcePath_ = source;
    if (!onUi([&] { companions = CopyCompanions(fileName_, projectDirectory_, ui_, sourcePath_); }))
      return;
    if (!companions.problem.isEmpty()) {
      fail(companions.problem);
      return;
    }
  }

  // The conversion runs here; the gauge follows it on the UI thread, in steps of about
  // a hundredth so that a long history does not wait on the UI for every block.
  int32_t gaugeMax = 0, lastShown = 0;
  BinaryProgress progress;
  progress.start = [&](int32_t maximum) {
    gaugeMax = maximum;
    lastShown = 0;
    onUi([&] {
      ui_.gaugeStart(maximum);
      ui_.processEvents();
    });
  };
  progress.advance = [&](int32_t position) {
    if (position - lastShown < std::max(1, gaugeMax / 100) && position < gaugeMax)
      return;
    lastShown = position;
    onUi([&] {
      ui_.gaugeSetPosition(position);
      ui_.processEvents();
    });
  };
  BinaryParse parse;
  {
    QFile file(parsed);
    if (file.open(QIODevice::ReadOnly))
      parse = ParseBinaryMeter(file, format, destination, progress);
    else
      parse.opened = false;
  }
  if (!onUi([this] { ui_.gaugeHide(); }))
    return;

  QString problem;
  if (parse.opened && parse.summary && parse.headerProblem.isEmpty()) {
    // The recordings are placed first and taken back when their measurement cannot be.
    SaveResult saved{true, QString(), QString()};
    size_t placed = 0;
    for (; placed < companions.staged.size() && saved; ++placed)
      saved = companions.staged[placed]->commitUndoable();
    if (saved)
      saved = SaveFileAtomically(destination, BinaryDataFileText(parse));
    for (auto it = companions.staged.rbegin(); it != companions.staged.rend(); ++it) {
      if (saved)
        (*it)->finish();
      else
        (*it)->cancel();
    }
    if (saved) {
      if (!onUi([&] {
            if (!RegistryFindFile(App().fileList, destination)) {
              AttachBinaryItems(parse, destination, QString());
              ui_.itemsAdded();
            }
          }))
        return;
    } else {
      problem = saved.problem;
    }
  } else if (parse.opened) {
    problem = parse.headerProblem;
  } else {
    problem =
        QStringLiteral("Nie można odczytać pliku %1.").arg(QDir::toNativeSeparators(destination));
  }
  if (!problem.isEmpty())
    report(kErrorCaption, problem);

  onUi([&] {
    advance();
    ui_.saveProject();
    advance();
    QDir::setCurrent(App().startDirectory);
    hideProgress();
  });
}
