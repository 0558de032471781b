#pragma once
// Binary meter files: format recognition, the parser that turns one file into a summary
// and a history, and the import that hangs them in the project and rewrites the copy as
// a data file.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/files/projfile.h" // WriteFileAtomically
#include "core/items/items.h"

class QIODevice;
struct TreeNode;

enum class BinaryFormat {
  None, // not a binary meter file
  A,    // VEL-10v2: first byte 0
  B,    // VEL-11 family: first byte 'Q'
  C,    // KD-60: "KD-60"
};

// The format told by the first bytes of a file (at least the first six when there are).
BinaryFormat RecogniseBinaryFormat(const QByteArray &firstBytes);
// Reads the first six bytes of the file; None when it cannot be read.
BinaryFormat RecogniseBinaryFile(const QString &path);
// True when the path names a history file (its last character is 'H' or 'h').
bool IsBinaryHistoryPath(const QString &path);

// The gauge of a conversion: started with the number of samples, advanced with the
// number done so far, finished once at the end. Every member may be empty.
struct BinaryProgress {
  std::function<void(int32_t maximum)> start;
  std::function<void(int32_t position)> advance;
  std::function<void()> finish;
};

// What one meter file gives.
struct BinaryParse {
  bool opened = true; // false when the file could not be opened (headerProblem says so)
  std::unique_ptr<SummaryStruct> summary; // null when the header could not be read
  std::unique_ptr<HistoryStruct> history; // null for a totals file or a refused history
  // Set when the header cannot become items that a data file can hold (a date, time or
  // duration out of range, a file shorter than its header). The items may still be
  // there, but an import must refuse the file.
  QString headerProblem;
  // Why a history file gave no history (interval code 0, no complete record).
  QString historyProblem;
};

// Parses a meter file read from dev, block by block. path gives the measurement number,
// the history's source file name and whether a history is read.
BinaryParse ParseBinaryMeter(QIODevice &dev, BinaryFormat format, const QString &path,
                             const BinaryProgress &progress = {});
// The same on a file; headerProblem says so when the file cannot be opened.
BinaryParse ParseBinaryMeterFile(BinaryFormat format, const QString &path,
                                 const BinaryProgress &progress = {});

// log2 as the history parser takes it for every sample: within an ulp of std::log2 for
// positive normal numbers, std::log2 itself for the rest.
double BinaryLog2(double x);

// The data-file text of a parse: the history record first, then the summary.
QByteArray BinaryDataFileText(const BinaryParse &parse);

// Registers path in the file list, adds its data-file node with both groups, hangs the
// items under them (taking them from parse) and expands the groups. Returns the node.
TreeNode *AttachBinaryItems(BinaryParse &parse, const QString &path, const QString &displayName);

struct BinaryImportOutcome {
  bool imported = false;
  // A text for a message box with the caption "Błąd"; empty when nothing is to be shown.
  QString message;
};

// Imports the copy of a meter file at path into the open project and rewrites it as a
// data file. A path already in the project or a file that cannot be opened gives false
// and no message; a refused header gives false with a message naming the file.
BinaryImportOutcome ImportBinaryFileEx(BinaryFormat format, const QString &path,
                                       const QString &displayName,
                                       const BinaryProgress &progress = {});
bool ImportBinaryFile(BinaryFormat format, const QString &path, const QString &displayName,
                      const BinaryProgress &progress = {});
// The same for a copy still waiting under a temporary name at source: the data file is
// written at path, so a refused header leaves nothing at path.
BinaryImportOutcome ImportBinaryFileFrom(BinaryFormat format, const QString &source,
                                         const QString &path, const QString &displayName,
                                         const BinaryProgress &progress = {});
