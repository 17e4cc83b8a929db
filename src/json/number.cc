#include "json/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace mirelight {
char* writeNumber(const NumberParts& n, char* out) {
  const bool negative = *n.start == '-';
  // The significant digits: from the first nonzero digit to the last one,
  // and the power of ten of the first.
  const char* first = n.intStart;
  while (first != n.intEnd && *first == '0') {
    ++first;
  }
  int64_t leading = n.intEnd - first - 1;
  if (first == n.intEnd) {
    first = n.fracStart;
    while (first != n.fracEnd && *first == '0') {
      ++first;
    }
    if (first == n.fracEnd) {
      char* end = out;
      if (negative) {
        *end++ = '-';
      }
      *end++ = '0';
      return end;
    }
    leading = n.fracStart - first - 1;
  }
  leading += n.exponent;
  // A nonzero digit stops this: the one at `first` if no other.
  const char* last = n.fracEnd;
  while (last[-1] == '0' || last[-1] == '.') {
    --last;
  }
  const bool pointInside = first < n.intEnd && last > n.intEnd;
  const size_t kept = static_cast<size_t>(last - first) - pointInside;
  // With at most 15 of them, the digits read are the shortest that read
  // back as the nearest double, since two texts of 15 significant digits
  // never share a double in the normal range; so the number is written as
  // read, with no double in between.
  if (kept <= 15 && leading >= -300 && leading <= 300) {
    char digits[16];
    if (pointInside) {
      const size_t before = static_cast<size_t>(n.intEnd - first);
      std::memcpy(digits, first, before);
      std::memcpy(digits + before, n.intEnd + 1, kept - before);
    } else {
      std::memcpy(digits, first, kept);
    }
    return writeDecimalNumber(negative, digits, kept, static_cast<int>(leading),
                              out);
  }
  double value;
  if (!n.hasExponent && n.fracStart == n.fracEnd &&
      n.intEnd - n.intStart <= 19) {
    // Below 10^19, so exact as a 64-bit integer, and its conversion
    // rounds to the nearest double.
    uint64_t whole = 0;
    for (const char* d = n.intStart; d != n.intEnd; ++d) {
      whole = whole * 10 + static_cast<uint64_t>(*d - '0');
    }
    value = static_cast<double>(whole);
    if (negative) {
      value = -value;
    }
  } else {
    const std::from_chars_result result =
        std::from_chars(n.start, n.end, value);
    if (result.ec == std::errc::result_out_of_range) {
      // The magnitude rounds to infinity or to zero, as the power of ten of
      // the first nonzero digit tells.
      if (leading > 0) {
        return nullptr;
      }
      value = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc() || result.ptr != n.end) {
      return nullptr;
    }
  }
  return writeDoubleNumber(value, out);
}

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
    std::memset(p, '0', -exponent - 1);
    p += -exponent - 1;
    std::memcpy(p, digits, count);
    return p + count;
  }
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
  if (value == 0) {
    if (std::signbit(value)) {
      *p++ = '-';
    }
    *p++ = '0';
    return p;
  }
  const double magnitude = std::fabs(value);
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
  std::from_chars(q + 1, end, exponent);
  return writeDecimalNumber(negative, digits, count,
                            negativeExponent ? -exponent : exponent, p);
}

void appendJSONNumber(double value, std::string& out) {
  char text[kMaxNumberText];
  out.append(text, writeDoubleNumber(value, text));
}

}  // namespace mirelight
