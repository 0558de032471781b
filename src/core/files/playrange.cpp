/*
 * Turns an event's seconds into a byte stretch of the recording, then reads it; a zero length
 * carries "nothing to play" from one step to the other.
 */
#include "core/files/playrange.h"

#include <algorithm>

PlayRange EventPlayRange(int64_t startSeconds, int64_t endSeconds, uint32_t sampleRate,
                         uint32_t bitsPerSample, int64_t fileSize) {
  PlayRange range;
  // Fewer than 8 bits divide to 0, which the next check rejects.
  const int64_t bytesPerSecond = int64_t(sampleRate) * int64_t(bitsPerSample / 8);
  if (bytesPerSecond <= 0 || startSeconds < 0 || endSeconds <= startSeconds)
    return range;
  const int64_t dataSize = std::max<int64_t>(0, fileSize - kWavHeaderSize);
  const int64_t start = startSeconds * bytesPerSecond;
  if (start >= dataSize)
    return range;
  // At 16000 bytes per second, seconds 2 to 5 of a 60044-byte file give offset 32044, length
  // 28000.
  const int64_t end = std::min(endSeconds * bytesPerSecond, dataSize);
  range.offset = kWavHeaderSize + start;
  range.length = end - start;
  return range;
}

#include <QByteArray>
#include <QFile>
#include <QString>

QByteArray ReadPlayRange(const QString &path, const PlayRange &range) {
  if (range.length <= 0)
    return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(range.offset))
    return {};
  // What the file still holds of the range is played, should it have shrunk meanwhile.
  return file.read(range.length);
}
