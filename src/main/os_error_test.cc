/*
 * Checks the lower-cased error texts, an unquoted path with a space in it, and the `errno N` form
 * for a number without a description.
 */
#include "main/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace mirelight {
namespace {

TEST(OsErrorTest, LowerCaseDescriptionsAndUnknownNumbers) {
  EXPECT_EQ(osErrorText("open", "a b", ENOENT),
            "open a b: no such file or directory");
  EXPECT_EQ(errnoDescription(EISDIR), "is a directory");
  EXPECT_EQ(errnoDescription(EIO), "input/output error");
  EXPECT_EQ(errnoDescription(ELOOP), "too many levels of symbolic links");
  EXPECT_EQ(errnoDescription(9999), "errno 9999");
}

}  // namespace
}  // namespace mirelight
