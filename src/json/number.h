// Numbers: which texts the reader keeps as they are read, and the shortest
// text of the others, as the writer puts them out.
#ifndef MIRELIGHT_JSON_NUMBER_H_
#define MIRELIGHT_JSON_NUMBER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace mirelight {

// A number as the reader's grammar accepts it (RFC 8259): where its parts
// lie in the text read.
struct NumberParts {
  const char* start;  // the sign or the first digit
  const char* end;
  const char* intStart;
  const char* intEnd;
  const char* fracStart;  // equal to fracEnd without a fraction
  const char* fracEnd;
  bool hasExponent;
  int64_t exponent;  // saturated far beyond the double range
};

// True when the number's text is already its shortest text, as the writer
// puts it out: no exponent, at most 15 significant digits (or an integer
// that a double holds exactly), no trailing zero after the point, and at
// least 1e-6 unless zero. Most numbers of logs are.
// Inline, as the reader asks it of every number.
inline bool writtenAsRead(const NumberParts& number);

// Writes at `out` the shortest text of a number that is not writtenAsRead,
// and returns its end; nullptr when its magnitude is beyond the double
// range. The text is at most kMaxNumberText bytes, but the writes take
// kNumberRoom; kNumberReadAfter bytes after the number's text are read.
char* writeNumber(const NumberParts& number, char* out);

// The longest number text: a sign, 17 digits, "0." and five zeros; or a
// sign, 17 digits, ".", "e-" and three digits.
inline constexpr size_t kMaxNumberText = 32;

// The bytes that the writes of a number's text take: its digits and zeros
// are copied in fixed sizes, past the text's end.
inline constexpr size_t kNumberRoom = 48;

// The bytes after a number's text that writeNumber reads: it copies the
// digits in fixed sizes.
inline constexpr size_t kNumberReadAfter = 32;

// The bytes that writeDecimalNumber reads at its digits, whatever their
// count.
inline constexpr size_t kDecimalDigitsRead = 32;

// Writes at `p` the number whose significant digits are digits[0, count),
// count from 1 to 17 with no leading or trailing zero, and whose first digit
// stands for 10 to the power `exponent`: fixed notation when the value is
// from 1e-6 up to below 1e21, "1.5e+21" exponent notation otherwise. Returns
// the end. Reads kDecimalDigitsRead bytes at `digits`; the text is at most
// kMaxNumberText bytes, the writes take kNumberRoom.
char* writeDecimalNumber(bool negative, const char* digits, size_t count,
                         int exponent, char* p);

// Writes at `p` the shortest text that reads back as `value`, which must be
// finite, laid out as writeDecimalNumber; zero as "0" or "-0". Returns the
// end; the writes take kNumberRoom.
char* writeDoubleNumber(double value, char* p);

// Appends writeDoubleNumber(value): the shortest text that reads back as
// `value`, which must be finite; fixed notation for 1e-6 <= |value| < 1e21,
// exponent notation ("1e+21", "5e-324") otherwise, "-0" for negative zero.
void appendJSONNumber(double value, std::string& out);

// True when the digits [from, to) are 16 and make an integer below 2^53,
// which a double holds exactly, so that its shortest text is itself.
inline bool exactInteger(const char* from, const char* to) {
  if (to - from != 16) {
    return false;
  }
  uint64_t value = 0;
  for (const char* d = from; d != to; ++d) {
    value = value * 10 + static_cast<uint64_t>(*d - '0');
  }
  return value < (uint64_t{1} << 53);
}

inline bool writtenAsRead(const NumberParts& n) {
  const auto fracSize = static_cast<size_t>(n.fracEnd - n.fracStart);
  const auto intSize = static_cast<size_t>(n.intEnd - n.intStart);
  return !n.hasExponent &&
         (fracSize + intSize <= 15 ||
          (fracSize == 0 && exactInteger(n.intStart, n.intEnd))) &&
         (fracSize == 0 || n.fracEnd[-1] != '0') &&
         !(*n.intStart == '0' && fracSize >= 6 &&
           std::memcmp(n.fracStart, "000000", 6) == 0);
}

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_NUMBER_H_
