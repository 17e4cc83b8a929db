// The colour codes mirelight writes, as literal macros, so that tests can
// spell expected output as "[" RED "error" RESET "]".
#ifndef MIRELIGHT_TESTS_SUPPORT_COLORS_H_
#define MIRELIGHT_TESTS_SUPPORT_COLORS_H_

#define RED "\x1b[31m"
#define GREEN "\x1b[32m"
#define YELLOW "\x1b[33m"
#define BLUE "\x1b[34m"
#define CYAN "\x1b[36m"
#define BRIGHT_BLACK "\x1b[90m"
#define RESET "\x1b[0m"

#endif  // MIRELIGHT_TESTS_SUPPORT_COLORS_H_
