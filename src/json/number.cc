/*
 * Turns finite doubles into their shortest JSON text. Zero, whole numbers below 2^53 and fractions
 * from 1e-6 up are written straight to the output; other values are split into digits and
 * exponent, which writeDecimalNumber lays out. The reader also calls that step with digits it
 * already holds. No room is checked, so the output needs kMaxNumberText bytes.
 */
#include "json/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mirelight {

char* writeDecimalNumber(bool negative, const char* digits, size_t count,
                         int exponent, char* p) {
  if (negative) {
    *p++ = '-';
  }
  if (exponent < -6 || exponent >= 21) {
    *p++ = digits[0];
    if (count > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, count - 1);
      p += count - 1;
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    return std::to_chars(p, p + 8, exponent < 0 ? -exponent : exponent).ptr;
  }
  if (exponent < 0) {
    *p++ = '0';
    *p++ = '.';
    // Digits "15" with exponent -3 take two zeros here, for "0.0015".
    std::memset(p, '0', -exponent - 1);
    p += -exponent - 1;
    std::memcpy(p, digits, count);
    return p + count;
  }
  // Digits before the point: "15" with exponent 3 gives 4, so two zeros pad it to "1500"; exponent
  // 0 gives 1, for "1.5".
  const auto point = static_cast<size_t>(exponent) + 1;
  if (point >= count) {
    std::memcpy(p, digits, count);
    std::memset(p + count, '0', point - count);
    return p + point;
  }
  std::memcpy(p, digits, point);
  p[point] = '.';
  std::memcpy(p + point + 1, digits + point, count - point);
  return p + count + 1;
}

char* writeDoubleNumber(double value, char* p) {
  // Negative zero also compares equal to 0, and the integer cast below would lose its sign.
  if (value == 0) {
    if (std::signbit(value)) {
      *p++ = '-';
    }
    *p++ = '0';
    return p;
  }
  const double magnitude = std::fabs(value);
  // From 2^53 on, fixed notation could spell out more than the shortest digits: 2^60 must give
  // 1152921504606847000, not 1152921504606846976.
  if (magnitude < 9007199254740992.0) {
    // Whole numbers below 2^53 are exact as integers.
    if (value == std::trunc(value)) {
      return std::to_chars(p, p + kMaxNumberText, static_cast<int64_t>(value))
          .ptr;
    }
    // Below 2^53 the shortest text in fixed notation is the shortest digits
    // with the point placed: no integer text reads back as a number with a
    // fraction there.
    if (magnitude >= 1e-6) {
      return std::to_chars(p, p + kMaxNumberText, value,
                           std::chars_format::fixed)
          .ptr;
    }
  }
  // The shortest round-trip digits, as "-d.ddde+XX".
  char buffer[kMaxNumberText];
  const char* const end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                        std::chars_format::scientific)
                              .ptr;
  const char* q = buffer;
  const bool negative = *q == '-';
  if (negative) {
    ++q;
  }
  char digits[24];
  size_t count = 0;
  for (; *q != 'e'; ++q) {
    if (*q != '.') {
      digits[count++] = *q;
    }
  }
  ++q;
  const bool negativeExponent = *q == '-';
  int exponent = 0;
  // std::from_chars accepts no plus sign, so the sign is read apart and skipped. For 5e-7, "07"
  // parses as 7 and is negated, which drops the padding zero.
  std::from_chars(q + 1, end, exponent);
  return writeDecimalNumber(negative, digits, count,
                            negativeExponent ? -exponent : exponent, p);
}

void appendJSONNumber(double value, std::string& out) {
  char text[kMaxNumberText];
  out.append(text, writeDoubleNumber(value, text));
}

}  // namespace mirelight
