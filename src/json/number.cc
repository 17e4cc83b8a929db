#include "json/number.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "text/check.h"

namespace mirelight {
namespace {

#if defined(__SIZEOF_INT128__)
using Wide = unsigned __int128;

// "00" to "99".
constexpr char kTwoDigits[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// 10^0 to 10^21: times a double's significand scaled by four (below 2^55),
// each stays below 2^128.
constexpr std::array<Wide, 22> kWidePowersOfTen = [] {
  std::array<Wide, 22> powers{};
  Wide power = 1;
  for (Wide& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();
#endif

// Writes at `p` the shortest text of `value`, positive and finite, when
// that text has 16 or 17 significant digits, the first of which stands for
// 10 to the power `first`, and the value is below 2^53; returns the end, or
// nullptr, having written nothing, for any other value (std::to_chars then
// writes it). Numbers of 16 digits or more below 2^53, which logs print for
// computed values, come here: about 300 instructions a number against 590
// for std::to_chars and the layout of its text (callgrind, side by side on
// the json_heavy bench corpus, AMD EPYC: -1.0 % a line there, -0.6 % on
// mixed -j, nothing on json, whose numbers are short). Only where the
// compiler has 128-bit integers (x86-64, arm64; not i386).
//
// The digits come from exact integer arithmetic, with no table of rounded
// powers. The value is m * 2^e; every text that reads back as it lies in
// the interval from the midpoint with the double below to the midpoint with
// the double above, the midpoints included when m is even (a tie reads as
// the even significand). Scaled by 2^(2 - e) the interval runs from 4m - 2
// to 4m + 2 (a power of two, whose neighbour below is nearer, is left to
// std::to_chars). So there is a text of `count` digits, c * 10^-t with
// t = count - 1 - first, when an integer c lies between those bounds times
// 10^t / 2^(2 - e); the text is the c nearest 4m * 10^t / 2^(2 - e), the
// middle of the interval, and the even one on a tie: as the interval is
// symmetric, that c lies in it whenever any integer does. 16 digits are
// tried first, then 15 if 16 fit: when a text that short exists,
// std::to_chars finds the shortest. When 16 do not fit, 17 do.
char* writeLongFraction(double value, int first, bool negative, char* p) {
#if defined(__SIZEOF_INT128__)
  const auto bits = std::bit_cast<uint64_t>(value);
  const auto biased = static_cast<int>(bits >> 52);
  constexpr uint64_t kHidden = uint64_t{1} << 52;
  const uint64_t m = (bits & (kHidden - 1)) | kHidden;
  if (biased == 0 || biased > 1075 || m == kHidden) {
    return nullptr;  // subnormal, 2^53 and above, or a power of two
  }
  const int shift = 1075 + 2 - biased;  // 2 - e, from 2 to 1076
  if (shift > 127) {
    return nullptr;
  }
  // The texts of 15 to 17 digits: c * 10^-t with t = count - 1 - first.
  if (first > 14 || 16 - first >= static_cast<int>(kWidePowersOfTen.size())) {
    return nullptr;
  }
  const uint64_t below = 4 * m - 2;
  const uint64_t above = 4 * m + 2;
  const Wide fraction = (Wide{1} << shift) - 1;
  // Whether an integer lies strictly between the bounds times 10^t. Neither
  // bound is ever a whole one here, so whether the interval's ends belong
  // to it never matters: (4m +- 2) * 10^t is a multiple of 2^(2 - e) only
  // from t = 1 - e on, which takes more than 17 digits below 2^53.
  auto fits = [&](int count) {
    const Wide scale = kWidePowersOfTen[count - 1 - first];
    return (Wide{below} * scale >> shift) < (Wide{above} * scale >> shift);
  };
  int count = 16;
  if (fits(16)) {
    if (fits(15)) {
      return nullptr;
    }
  } else {
    // 17 digits always fit: their step, below 2^53 / 10^16 of the value's
    // unit in the last place, is narrower than the interval.
    count = 17;
  }
  const Wide scale = kWidePowersOfTen[count - 1 - first];
  const Wide exact = Wide{4 * m} * scale;
  Wide c = exact >> shift;
  const Wide rest = exact & fraction;
  const Wide half = Wide{1} << (shift - 1);
  c += rest > half || (rest == half && (c & 1) != 0);
  // A `first` that is not the value's own gives digits of another count.
  if (c < kWidePowersOfTen[count - 1] || c >= kWidePowersOfTen[count]) {
    return nullptr;
  }
  // The digits, the last 16 in four groups of four.
  char digits[17];
  const auto all = static_cast<uint64_t>(c);
  const auto high = static_cast<uint32_t>(all / 100'000'000);
  const auto low = static_cast<uint32_t>(all % 100'000'000);
  const uint32_t groups[4] = {high / 10'000 % 10'000, high % 10'000,
                              low / 10'000, low % 10'000};
  char* const last16 = digits + (count - 16);
  for (int g = 0; g < 4; ++g) {
    std::memcpy(last16 + 4 * g, kTwoDigits + 2 * (groups[g] / 100), 2);
    std::memcpy(last16 + 4 * g + 2, kTwoDigits + 2 * (groups[g] % 100), 2);
  }
  if (count == 17) {
    digits[0] = static_cast<char>('0' + high / 100'000'000);
  }
  char* const end = writeDecimalNumber(negative, digits,
                                       static_cast<size_t>(count), first, p);
  MIRELIGHT_CHECK(static_cast<size_t>(end - p) <= kMaxNumberText);
  return end;
#else
  static_cast<void>(value);
  static_cast<void>(first);
  static_cast<void>(negative);
  static_cast<void>(p);
  return nullptr;
#endif
}

}  // namespace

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
  if (char* end = writeLongFraction(std::fabs(value), static_cast<int>(leading),
                                    negative, out)) {
    return end;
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
