// Arbitrary bytes as a format C meter file, read as totals and as history.

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ParseBinaryBothWays(BinaryFormat::C, data, size);
  return 0;
}
