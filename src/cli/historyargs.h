#pragma once
// Choosing one history of a loaded file and a sample range of it, as readouts and stats
// take them (--history K, --first A, --last B).

#include "cli/cli.h"

struct CliHistoryChoice {
  HistoryStruct *history = nullptr;
  int32_t first = 0;
  int32_t last = -1;
  int exitCode = CliExitOk; // not CliExitOk: stop with this code (the reason is printed)
};

// Reads --history, --first and --last against the items now in App().
CliHistoryChoice CliChooseHistory(const CliCommand &command, const CliArgs &args);

// Reads "A:B" as an inclusive sample range.
bool CliParseRange(const QString &text, int64_t &first, int64_t &last);
