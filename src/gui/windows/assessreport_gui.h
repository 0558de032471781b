#pragma once
// The assessment report: A4 pages with the header the user filled in, the table's records,
// the strategy with its uncertainty budget, the advisories, the verdicts and the table
// graph; and the same result as HTML for the assessment window.

#include "core/files/assessstore.h"

#include <QPointer>
#include <QString>

#include <vector>

class QPrinter;
class TTableForm;

struct AssessReport {
  QString caption; // the table window's caption
  ReportHeader header;
  std::vector<TableRecord> records;
  std::vector<QString> use; // per record: what it is to the assessment (RecordUse)
  Assessment assessment;
  QPointer<TTableForm> table; // draws the table graph; without it the graph is left out
};

// The title the windows and the report give a limit set.
QString LimitSetTitle(const QString &key);
// Prepares a printer for the report: A4 portrait at 600 dpi.
void SetUpReportPrinter(QPrinter &printer);
// Paints the report on the printer's pages; false when the printer cannot be painted on.
bool PaintAssessReport(QPrinter &printer, const AssessReport &report);
// The result, budget, advisories and verdicts for the window's result pane.
QString AssessResultHtml(const Assessment &assessment);
