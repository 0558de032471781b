/*
 * Checks how a stretch of a recording, given as start and end in seconds, becomes a byte offset
 * and length inside its sound file. The table at the end feeds one parameterised test, and each
 * row carries the expected result, 0 and 0 when nothing can be played.
 */
#include "core/files/playrange.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

struct RangeCase {
  const char *what;
  int64_t start, end;
  uint32_t rate, bits;
  int64_t fileSize;
  int64_t offset, length;
};

void PrintTo(const RangeCase &c, std::ostream *os) {
  *os << c.what;
}

class PlayRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PlayRangeTest, ClipsToTheRecording) {
  const RangeCase &c = GetParam();
  const PlayRange r = EventPlayRange(c.start, c.end, c.rate, c.bits, c.fileSize);
  EXPECT_EQ(r.offset, c.offset) << c.what;
  EXPECT_EQ(r.length, c.length) << c.what;
}

// At 8000 samples of 8 bits a second is 8000 bytes, so 2 to 5 starts at 44 + 16000 and runs 24000
// bytes. From 8 to 20 only the 16000 bytes up to the file's end remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayRangeTest,
    ::testing::Values(
        RangeCase{"inside, 8 bit", 2, 5, 8000, 8, 44 + 80000, 44 + 16000, 24000},
        RangeCase{"inside, 16 bit", 1, 2, 8000, 16, 44 + 80000, 44 + 16000, 16000},
        RangeCase{"end beyond the file", 8, 20, 8000, 8, 44 + 80000, 44 + 64000, 16000},
        RangeCase{"start beyond the file", 11, 20, 8000, 8, 44 + 80000, 0, 0},
        RangeCase{"end before start", 5, 2, 8000, 8, 44 + 80000, 0, 0},
        RangeCase{"empty stretch", 5, 5, 8000, 8, 44 + 80000, 0, 0},
        RangeCase{"file shorter than its header", 0, 2, 8000, 8, 20, 0, 0},
        RangeCase{"zero rate", 0, 2, 0, 8, 44 + 80000, 0, 0},
        RangeCase{"bits below a byte", 0, 2, 8000, 4, 44 + 80000, 0, 0},
        RangeCase{"huge clock values", 0, int64_t(1) << 40, 48000, 32, 44 + 1000, 44, 1000}),
    [](const auto &info) { return testutil::paramName(info.param.what); });
