#pragma once
// Level arithmetic: energies, the named formulas, history readouts, clock arithmetic.

#include <QString>

#include <cstdint>
#include <vector>

class HistoryStruct;
struct CutAreaStruct;

double LevelToEnergy(double level);
double EnergyToLevel(double energy);

double EquivalentLevel(const std::vector<double> &levels);
double ExposureLevelLae(double energySum, double intervalSeconds);
double ExposureLevelLex(double leq, double exposureTimeSeconds);
double WeeklyExposureLevel(const std::vector<double> &dailyLex);
double DurationWeightedLeq(const std::vector<double> &levels, const std::vector<double> &seconds);

// Fills the readouts of the history for the cursors of its current zoom level.
void ComputeReadouts(HistoryStruct &history);
// Drops the lookup tables that ComputeReadouts keeps; call it after changing sample
// values in place (changes of size, range or column storage are noticed without it).
void InvalidateReadouts(const HistoryStruct &history);

void AddSecondsToClock(int &hours, int &minutes, int &seconds, int64_t add);

// Adds an excluded interval, merging it with every interval it overlaps.
void AddCutArea(HistoryStruct &history, int32_t first, int32_t last);

// Number formats.
QString FormatLevel01(double value);     // "0.0" with the program's decimal separator
QByteArray FormatRowValue(double value); // "000.0" with '.'
