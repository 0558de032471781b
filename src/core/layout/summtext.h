#pragma once
// What the summary window shows: its lines as label and value texts at fixed columns,
// and the plain-text copy that the Copy command puts on the clipboard.

#include <QString>
#include <QVector>

class SummaryStruct;

struct SummaryLine {
  QString label;
  QString value;
  int valueX = 0; // column of the value text, pixels from the left
};

struct SummaryText {
  QString firstLine;          // date and start time, drawn at (0, 0)
  QString filterText;         // drawn at (200, 0); empty for an unknown weighting letter
  QVector<SummaryLine> lines; // "Zakres:", "Czas pomiaru:", then one line per value
  QString copyText;
};

SummaryText BuildSummaryText(const SummaryStruct &item);
