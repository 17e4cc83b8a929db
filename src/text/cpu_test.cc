#include "text/cpu.h"

#include <gtest/gtest.h>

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
