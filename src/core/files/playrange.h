#pragma once
// The stretch of a recording that one event plays.

#include <cstdint>

struct PlayRange {
  int64_t offset = 0; // byte offset in the recording file
  int64_t length = 0; // bytes to play; 0 when nothing of the stretch lies in the file
};

constexpr int64_t kWavHeaderSize = 44;

// The bytes of a mono PCM recording between two clock offsets (whole seconds from the
// recording's start), clipped to what a file of fileSize bytes holds after its header.
PlayRange EventPlayRange(int64_t startSeconds, int64_t endSeconds, uint32_t sampleRate,
                         uint32_t bitsPerSample, int64_t fileSize);

class QString;
class QByteArray;
// Reads the bytes of the range from the recording file; empty when the file cannot be
// read or the range is empty.
QByteArray ReadPlayRange(const QString &path, const PlayRange &range);
