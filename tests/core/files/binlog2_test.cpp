// The logarithm that the binary history parser takes for every sample, against the
// C library's.

#include "core/files/binimport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

// The distance between x and its reference, in units in the last place of x.
double Ulps(double x, long double reference) {
  const double spacing = std::nextafter(std::fabs(x), HUGE_VAL) - std::fabs(x);
  return double(std::fabs(static_cast<long double>(x) - reference) / spacing);
}

void ExpectClose(double x) {
  const double got = BinaryLog2(x);
  const long double reference = std::log2(static_cast<long double>(x));
  if (reference == 0) {
    EXPECT_EQ(got, 0.0) << x;
    return;
  }
  // Near 1 the result is tiny and an ulp is no measure: there the absolute error counts.
  if (std::fabs(reference) < 1)
    EXPECT_LE(std::fabs(static_cast<long double>(got) - reference), 2.3e-16L) << x;
  else
    EXPECT_LE(Ulps(got, reference), 1.0) << x;
}

double FromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

TEST(BinaryLog2, EveryCountOfSixteenBits) {
  for (uint32_t n = 1; n <= 65535; ++n)
    ExpectClose(double(n));
}

TEST(BinaryLog2, PeakAmplitudesUpToThirtyTwoBits) {
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i)
    ExpectClose(double(rng() | 1u));
  ExpectClose(4294967295.0);
}

TEST(BinaryLog2, FloatEnergiesAcrossEveryTableEntry) {
  // Each of the 1024 table intervals, at its start, its end and inside, for energies from
  // the guard floor to far above any level.
  for (int exponent = -10; exponent <= 60; exponent += 7)
    for (uint32_t top = 0; top < 1024; ++top)
      for (uint32_t low : {0u, 1u, 4096u, 8191u}) {
        const uint32_t bits = (uint32_t(exponent + 127) << 23) | (top << 13) | low;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        ExpectClose(double(f));
      }
}

TEST(BinaryLog2, RunningAveragesOfFullPrecision) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<uint64_t> mantissa(0, (uint64_t(1) << 52) - 1);
  std::uniform_int_distribution<int> exponent(-1022, 1023);
  for (int i = 0; i < 200000; ++i)
    ExpectClose(FromBits((uint64_t(exponent(rng) + 1023) << 52) | mantissa(rng)));
  // Just below and above 1, where the exponent and the table cancel.
  for (int k = 1; k < 2000; ++k) {
    ExpectClose(1 - k * 1e-12);
    ExpectClose(1 + k * 1e-12);
    ExpectClose(std::nextafter(2.0, 0.0));
  }
  ExpectClose(std::numeric_limits<double>::min());
  ExpectClose(std::numeric_limits<double>::max());
}

TEST(BinaryLog2, PowersOfTwoAndGuardValuesAreExact) {
  for (int e = -1022; e <= 1023; ++e)
    EXPECT_EQ(BinaryLog2(std::ldexp(1.0, e)), double(e));
  EXPECT_EQ(BinaryLog2(0.001), std::log2(0.001));
  EXPECT_EQ(BinaryLog2(100.0), std::log2(100.0));
}

TEST(BinaryLog2, InputsOutsideThePositiveNormalsFollowTheLibrary) {
  const double cases[] = {0.0, -0.0, std::numeric_limits<double>::denorm_min(), 1e-310, HUGE_VAL};
  for (double x : cases)
    EXPECT_EQ(BinaryLog2(x), std::log2(x)) << x;
  EXPECT_TRUE(std::isnan(BinaryLog2(-1.0)));
  EXPECT_TRUE(std::isnan(BinaryLog2(-HUGE_VAL)));
  EXPECT_TRUE(std::isnan(BinaryLog2(std::nan(""))));
}

} // namespace
