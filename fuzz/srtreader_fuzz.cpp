// Arbitrary bytes as an events file and as a recording header. Every cue kept must be
// one the reader could have read whole: its text at most three lines.

#include "core/files/srtreader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const std::vector<_srt_event_struct_t> events = ParseSrtEvents(bytes);
  if (events.size() > size)
    std::abort();
  for (const _srt_event_struct_t &e : events)
    if (e.cueText.count(u'\n') > 2)
      std::abort();
  const WavHeaderInfo wav = ParseWavHeader(bytes);
  if (wav.ok != (size >= 44))
    std::abort();
  return 0;
}
