// End-to-end tests: the built binary with arguments and standard input.
#include <gtest/gtest.h>

TEST(CliTest, Placeholder) {}
