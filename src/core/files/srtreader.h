#pragma once
// The recording companions of a measurement file: the events file (one cue per event)
// and the header of the recording.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// One cue of the events file.
struct _srt_event_struct_t {
  int16_t cueNumber = 0;
  int16_t startHour = 0, startMinute = 0, startSecond = 0, startMillisecond = 0;
  int16_t endHour = 0, endMinute = 0, endSecond = 0, endMillisecond = 0;
  int16_t offsetDays = 0, offsetHours = 0, offsetMinutes = 0, offsetSeconds = 0;
  // The event's rectangle in the last drawing, window pixels; boxLeft 0: not drawn.
  int16_t boxLeft = 0, boxRight = 0, boxTop = 0, boxBottom = 0;
  // The cue's three text lines joined by line feeds.
  QString cueText;
};

// Parses the whole events file, cue by cue, in file order; a cue that cannot be read
// completely is left out and reading goes on after the next empty line.
std::vector<_srt_event_struct_t> ParseSrtEvents(const QByteArray &text);

struct WavHeaderInfo {
  bool ok = false; // the 44 header bytes were there
  uint32_t sampleRate = 0;
  uint8_t bits = 0;
};

// Reads the sample rate (offset 24) and bits per sample (offset 34) of a 44-byte RIFF
// WAVE header.
WavHeaderInfo ParseWavHeader(const QByteArray &header);

// The directory of the project file, with its separator, or empty when there is none.
QString ProjectDirectory(const QString &projectPath);

// The source file name with its last three characters replaced by the extension;
// empty when the name is too short.
QString CompanionName(const QString &sourceFileName, const QString &extension);

// The path of a file named name in dir whatever the case of the name on disk (an exact
// match first); the exactly named path when none exists.
QString FindFileAnyCase(const QString &dir, const QString &name);

// While one lives, FindFileAnyCase lists each folder once: for opening many windows at a
// time, when nothing adds files to the folder meanwhile.
class FolderListingCache {
public:
  FolderListingCache();
  ~FolderListingCache();
  FolderListingCache(const FolderListingCache &) = delete;
  FolderListingCache &operator=(const FolderListingCache &) = delete;
};

struct CompanionFiles {
  bool hasEvents = false;
  std::vector<_srt_event_struct_t> events;
  bool hasRecording = false;
  QString recordingPath;
  uint32_t recordingSampleRate = 0;
  uint8_t recordingBits = 0;
};

// Finds and reads the events file and the recording header of a history read from
// sourceFileName, beside the project file.
CompanionFiles ReadCompanionFiles(const QString &projectPath, const QString &sourceFileName);
