#pragma once
// The text importer: turns one data file (a meter's text report or a file the program
// wrote itself) into history and summary items under a new data-file node of App().tree,
// registered in App().fileList.

#include "core/items/projecttree.h"

#include <QByteArray>
#include <QString>

// Why an import stopped. The numbers are those the importer has always used.
enum TextImportFailure : int {
  ImportNoFailure = 0,
  ImportEmptyFile = 1,   // the file holds no byte
  ImportShortRead = 2,   // the file could not be read whole
  ImportBadTotals = 3,   // a line of a totals block does not match its template
  ImportBadHistory = 4,  // a line of a history block does not match, or it has no rows
  ImportUnknownBlock = 5 // a block starts with neither a totals header nor a model line
};

struct TextImportResult {
  // False only when nothing was added: the path is already in the project, or the file
  // cannot be opened. Every other outcome, stopped parses included, is true.
  bool ok = false;
  // True when ok is false because the path is already registered.
  bool alreadyLoaded = false;
  // A TextImportFailure; 0 when the whole text was read.
  int failure = ImportNoFailure;
  // 1-based number of the line on which the parse stopped; 0 when it did not stop.
  int failureLine = 0;
  // A short Polish explanation of the stop or of the refusal, empty otherwise.
  QString reason;
  // The nodes created for the file; all null when ok is false.
  DataFileNodes nodes;
  int historiesAdded = 0;
  int summariesAdded = 0;
};

// Imports the data file at path. displayName, when not empty, is the name the user gave
// the file's node and becomes its text. The callers do not act on the result.
bool ImportTextFile(const QString &path, const QString &displayName);
TextImportResult ImportTextFileEx(const QString &path, const QString &displayName);

// Parses a text already in memory as if it were the content of the file at path: the
// path is registered and nodes are added exactly as by ImportTextFileEx, but no file is
// touched. Used by fuzzing and by the binary importers' round trips.
TextImportResult ImportTextData(const QByteArray &text, const QString &path,
                                const QString &displayName);

// Text of a failure number, for messages.
QString TextImportFailureText(int failure);
