// The seed of a randomised test: MAILCONV_FAULT_SEED when set (to repeat a
// run), else a fresh one. It is printed on standard output, so that a
// failure can be repeated with the seed it names.
#ifndef TESTS_TEST_SEED_H_
#define TESTS_TEST_SEED_H_

#include <cstdio>
#include <cstdlib>
#include <random>

namespace testing_support {

inline constexpr char kSeedVariable[] = "MAILCONV_FAULT_SEED";

// what: what the seed picks, for the line printed ("kill points").
inline unsigned TestSeed(const char* what = "random choices") {
  unsigned seed = 0;
  if (const char* s = std::getenv(kSeedVariable); s != nullptr && *s) {
    seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  } else {
    seed = std::random_device{}();
  }
  std::printf("%s from seed %u (%s=%u repeats them)\n", what, seed,
              kSeedVariable, seed);
  std::fflush(stdout);
  return seed;
}

}  // namespace testing_support

#endif  // TESTS_TEST_SEED_H_
