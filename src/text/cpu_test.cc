#include "text/cpu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "support/implementations.h"

namespace mirelight {
namespace {

TEST(ImplementationTest, NamesReadBack) {
  for (const Implementation impl : kAllImplementations) {
    EXPECT_EQ(implementationByName(implementationName(impl)), impl);
  }
  EXPECT_EQ(implementationName(Implementation::kSse2), "sse2");
  for (const char* name : {"", "AVX2", "avx", "sse2 ", "scalar"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(implementationByName(name).has_value());
  }
}

// The portable form runs everywhere; what runs is a prefix of the levels,
// and forcing one that does not run changes nothing.
TEST(ImplementationTest, ForcesOnlyWhatRuns) {
  const Implementation before = activeImplementation();
  const std::vector<Implementation> supported = supportedImplementations();
  ASSERT_FALSE(supported.empty());
  EXPECT_EQ(supported.front(), Implementation::kPortable);
  for (size_t i = 0; i < std::size(kAllImplementations); ++i) {
    const Implementation impl = kAllImplementations[i];
    SCOPED_TRACE(implementationName(impl));
    EXPECT_EQ(supportsImplementation(impl), i < supported.size());
    const Implementation was = activeImplementation();
    EXPECT_EQ(forceImplementation(impl), supportsImplementation(impl));
    EXPECT_EQ(activeImplementation(),
              supportsImplementation(impl) ? impl : was);
  }
  // At start-up the best one is chosen.
  EXPECT_EQ(before, supported.back());
  forceImplementation(before);
}

TEST(ImplementationTest, EachTestRestoresWhatWasActive) {
  const Implementation before = activeImplementation();
  std::vector<Implementation> seen;
  forEachImplementation([&](Implementation impl) {
    EXPECT_EQ(activeImplementation(), impl);
    seen.push_back(impl);
  });
  EXPECT_EQ(seen, supportedImplementations());
  EXPECT_EQ(activeImplementation(), before);
  {
    const ScopedImplementation forced(Implementation::kPortable);
    EXPECT_TRUE(forced.ok());
    EXPECT_EQ(activeImplementation(), Implementation::kPortable);
  }
  EXPECT_EQ(activeImplementation(), before);
}

// AVX2 runs exactly when the build has it and the processor says it has
// AVX2, BMI1 and BMI2 (the flags Linux lists in /proc/cpuinfo), so that a
// machine that has them never tests without them.
TEST(ImplementationTest, RunsAvx2ExactlyWhenTheProcessorHasIt) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  if (line.rfind("flags", 0) != 0) {
    GTEST_SKIP() << "no processor flags in /proc/cpuinfo";
  }
  std::istringstream words(line.substr(line.find(':') + 1));
  const std::set<std::string> flags{std::istream_iterator<std::string>(words),
                                    std::istream_iterator<std::string>()};
#if defined(MIRELIGHT_HAVE_AVX2_TARGET)
  const bool built = true;
#else
  const bool built = false;
#endif
  EXPECT_EQ(supportsImplementation(Implementation::kAvx2),
            built && flags.count("avx2") && flags.count("bmi1") &&
                flags.count("bmi2"));
}

// The tests compare only the implementations this machine runs; this one
// says which it cannot.
TEST(ImplementationTest, EveryFormRunsOnThisMachine) {
  const std::string missing = unsupportedImplementationNames();
  if (!missing.empty()) {
    GTEST_SKIP() << "this machine cannot run " << missing
                 << ": the tests compare the other implementations only";
  }
}

}  // namespace
}  // namespace mirelight
