// Number text: how the writer puts out a number.
#ifndef MIRELIGHT_JSON_NUMBER_H_
#define MIRELIGHT_JSON_NUMBER_H_

#include <cstddef>
#include <string>

namespace mirelight {

// The longest number text: a sign, 17 digits, "0." and five zeros; or a
// sign, 17 digits, ".", "e-" and three digits.
inline constexpr size_t kMaxNumberText = 32;

// Writes at `p` the number whose significant digits are digits[0, count),
// count from 1 to 17 with no leading or trailing zero, and whose first digit
// stands for 10 to the power `exponent`: fixed notation when the value is
// from 1e-6 up to below 1e21, "1.5e+21" exponent notation otherwise. Returns
// the end. Writes at most kMaxNumberText bytes.
char* writeDecimalNumber(bool negative, const char* digits, size_t count,
                         int exponent, char* p);

// Writes at `p` the shortest text that reads back as `value`, which must be
// finite, laid out as writeDecimalNumber; zero as "0" or "-0". Returns the
// end.
char* writeDoubleNumber(double value, char* p);

// Appends writeDoubleNumber(value): the shortest text that reads back as
// `value`, which must be finite; fixed notation for 1e-6 <= |value| < 1e21,
// exponent notation ("1e+21", "5e-324") otherwise, "-0" for negative zero.
void appendJSONNumber(double value, std::string& out);

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_NUMBER_H_
