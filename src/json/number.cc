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

// "00" to "99".
constexpr char kTwoDigits[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

#if defined(__SIZEOF_INT128__)
using Wide = unsigned __int128;

// 10^0 to 10^38, the powers of ten below 2^128.
constexpr std::array<Wide, 39> kWidePowersOfTen = [] {
  std::array<Wide, 39> powers{};
  Wide power = 1;
  for (Wide& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// The powers that writeLongFraction scales by: times a double's significand
// scaled by four (below 2^55), each of 10^0 to 10^21 stays below 2^128.
constexpr int kLongFractionPowers = 22;

// The most significant digits that readWideNumber takes: 10^38 < 2^127.
constexpr size_t kMostWideDigits = 38;
// The most digits that a 64-bit integer holds: 10^19 < 2^64.
constexpr size_t kMostNarrowDigits = 19;

// The digits that putDigits17 writes.
constexpr int kDigits17 = 17;

// The eight digits of `value`, below 10^8, zeros in front, as ASCII bytes
// in memory order: split into halves of four digits, each into pairs, each
// pair into digits, all in the lanes of one integer. Each step divides by
// a multiply and a shift, exact for the lane's range (by 100 for values
// below 10^4: x * 10486 >> 20; by 10 below 100: x * 103 >> 10), whose
// products stay inside their lanes.
constexpr uint64_t eightDigitText(uint32_t value) {
  const uint64_t halves = (value / 10'000) | (uint64_t{value % 10'000} << 32);
  const uint64_t hundreds = ((halves * 10'486) >> 20) & 0x0000'007F'0000'007F;
  const uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const uint64_t tens = ((pairs * 103) >> 10) & 0x000F'000F'000F'000F;
  uint64_t text = (tens | ((pairs - tens * 10) << 8)) + 0x3030'3030'3030'3030;
  if constexpr (std::endian::native == std::endian::big) {
    text = __builtin_bswap64(text);
  }
  return text;
}
// Every value below 10^8 gives its "%08u" text, checked once by brute force
// when this was written; the compiler checks the ends of each lane.
static_assert([] {
  for (const uint32_t v : {0u, 9u, 10u, 99u, 100u, 9'999u, 10'000u, 10'099u,
                           12'345'678u, 90'909'090u, 99'999'999u}) {
    uint32_t rest = v;
    uint64_t want = 0;
    for (int i = 7; i >= 0; --i, rest /= 10) {
      want |= uint64_t{'0' + rest % 10} << (8 * i);
    }
    if (std::endian::native == std::endian::little
            ? eightDigitText(v) != want
            : eightDigitText(v) != __builtin_bswap64(want)) {
      return false;
    }
  }
  return true;
}());

// Writes `value`, below 10^17, as 17 digits at `digits`, zeros in front:
// the first alone, then two groups of eight by eightDigitText, which took
// 27 to 33 instructions less for each number of 17 digits or more than four
// groups of four, two digits at a time from a table (json_heavy -0.35 %;
// callgrind, AMD EPYC, side by side).
__attribute__((always_inline)) inline void putDigits17(uint64_t value,
                                                       char* digits) {
  const uint64_t high = value / 100'000'000;
  digits[0] = static_cast<char>('0' + high / 100'000'000);
  const uint64_t first =
      eightDigitText(static_cast<uint32_t>(high % 100'000'000));
  const uint64_t second =
      eightDigitText(static_cast<uint32_t>(value % 100'000'000));
  std::memcpy(digits + 1, &first, sizeof first);
  std::memcpy(digits + 9, &second, sizeof second);
}

// The significand's hidden bit.
constexpr uint64_t kHidden = uint64_t{1} << 52;

// A positive double's significand m with its hidden bit, and its biased
// exponent: the value is m * 2^(biased - 1075) unless it is subnormal.
struct Significand {
  uint64_t m;
  int biased;
};
Significand significandOf(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  return {(bits & (kHidden - 1)) | kHidden, static_cast<int>(bits >> 52)};
}

// The zero bits above the top one of w, which is not 0.
int leadingZeros(Wide w) {
  const auto high = static_cast<uint64_t>(w >> 64);
  return high != 0 ? std::countl_zero(high)
                   : 64 + std::countl_zero(static_cast<uint64_t>(w));
}

// The value of the eight digits in `v`, each byte a value of 0 to 9 and
// the first digit lowest, eight at once: each step adds neighbouring
// groups, the higher one times the power of ten of the lower one's width.
uint64_t eightDigitsValue(uint64_t v) {
  v = v * 10 + (v >> 8);  // pairs, in the low byte of each two
  constexpr uint64_t kPairs = 0x000000FF000000FF;
  // The pairs at bytes 0 and 4 times 100 and 10^6, at bytes 2 and 6 times 1
  // and 10^4, summed into the high half.
  return ((v & kPairs) * (100 + (uint64_t{1'000'000} << 32)) +
          ((v >> 16) & kPairs) * (1 + (uint64_t{10'000} << 32))) >>
         32;
}

// The eight bytes at `d`, less '0' in each, the first lowest. A byte below
// '0' borrows from the bytes after it only.
uint64_t digitBytes(const char* d) {
  uint64_t v;
  std::memcpy(&v, d, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    v = __builtin_bswap64(v);
  }
  return v - 0x3030303030303030;
}

// The value of the `count` digits at `d`, 1 to 8 of them, from one read of
// eight bytes: the bytes after the digits, which may be read, are shifted
// out, and zero digits come in before them.
uint64_t fewDigits(const char* d, size_t count) {
  MIRELIGHT_CHECK(count >= 1 && count <= 8);
  return eightDigitsValue(digitBytes(d) << (8 * (8 - count)));
}

// w followed by the digits [d, end): eight at a time, the rest in one read
// of eight bytes, which may read up to seven bytes past `end`. `Integer`
// holds all of them: a 64-bit one up to 19 digits, whose products need no
// 128-bit multiply.
template <typename Integer>
__attribute__((always_inline)) inline Integer appendDigits(Integer w,
                                                           const char* d,
                                                           const char* end) {
  for (; end - d >= 8; d += 8) {
    w = w * 100'000'000 + eightDigitsValue(digitBytes(d));
  }
  const auto count = static_cast<size_t>(end - d);
  if (count == 0) {
    return w;
  }
  return w * static_cast<uint64_t>(kWidePowersOfTen[count]) +
         fewDigits(d, count);
}

// The `kept` digits [first, last) as an integer, `point` between them or
// outside.
template <typename Integer>
__attribute__((always_inline)) inline Integer digitsValue(const char* first,
                                                          const char* last,
                                                          const char* point) {
  if (first < point && point < last) {
    return appendDigits(appendDigits(Integer{0}, first, point), point + 1,
                        last);
  }
  return appendDigits(Integer{0}, first, last);
}

// 2^power as a double, for a power in the normal range.
double powerOfTwo(int power) {
  MIRELIGHT_CHECK(power >= -1022 && power <= 1023);
  return std::bit_cast<double>(static_cast<uint64_t>(1023 + power) << 52);
}

// (w + a fraction from 0 to 1, more than 0 when `inexact`) * 2^power,
// rounded to the nearest double, the even one on a tie, for w from 1 on
// and a result in the normal range. Only the first 64 bits of w from its
// top one are converted, with the rest and `inexact` as one sticky bit
// below them: a 64-bit integer converts with correct rounding, and that
// bit lies 11 bits below the double's last one.
double wideToDouble(Wide w, bool inexact, int power) {
  const int zeros = leadingZeros(w);
  const Wide top = w << zeros;
  const uint64_t sticky = static_cast<uint64_t>(top) != 0 || inexact;
  const double head =
      static_cast<double>(static_cast<uint64_t>(top >> 64) | sticky);
  return head * powerOfTwo(power + 64 - zeros);
}
#endif

// Writes at `p` the shortest text of `value`, positive, when it lies from
// 2^53 up to below 2^128 and is not a power of two; returns the end, or
// nullptr, having written nothing, for any other value (std::to_chars then
// writes it). Such doubles are integers, m * 2^e with e >= 1, and every
// integer from D - 2^(e-1) to D + 2^(e-1), with D the value, reads back as
// it: the ends too when m is even, as a tie reads as the even significand.
// The shortest text drops the most digits k such that a multiple of 10^k
// lies in that interval; there is one for each k with 10^k below the
// interval's width 2^e, and whenever there is one for k + 1. Of the
// multiples of 10^k the text is the one nearest D, which lies in the
// interval whenever any does, as D is its middle. There is no tie: D
// halfway between two multiples of 10^k is 2^(k-1) times an odd number,
// so e < k, and then 10^k is wider than the interval.
// Integers of 2^53 and above and values that large, which logs print for
// counters and identifiers, come here: about 470 instructions a number
// against 740 for std::to_chars and the layout of its text, 587 numbers in
// 1,000 lines of the json_heavy bench corpus, whose -j went from 12,618 to
// 12,457 instructions a line (-1.3 %; mixed -j -0.8 %; callgrind, side by
// side, AMD EPYC). Only where the compiler has 128-bit integers.
char* writeWideInteger([[maybe_unused]] double value,
                       [[maybe_unused]] bool negative,
                       [[maybe_unused]] char* p) {
#if defined(__SIZEOF_INT128__)
  const auto [m, biased] = significandOf(value);
  const int e = biased - 1075;
  if (e < 1 || e > 75 || m == kHidden) {
    return nullptr;  // below 2^53, 2^128 and above, or a power of two
  }
  // Below 2^128 - 2^75, so the interval's end above stays below 2^128.
  const Wide whole = Wide{m} << e;
  const Wide half = Wide{1} << (e - 1);
  // The integers that read back as the value, from `low` to `high`.
  Wide low = whole - half;
  Wide high = whole + half;
  if (m & 1) {
    ++low;
    --high;
  }
  // 10^k is below 2^e for k = floor(e * log10(2)), which e * 301 / 1000
  // does not pass.
  size_t k = static_cast<size_t>(e * 301 / 1000);
  auto holdsMultiple = [&](size_t power) {
    const Wide unit = kWidePowersOfTen[power];
    return high / unit * unit >= low;
  };
  MIRELIGHT_CHECK(holdsMultiple(k));
  while (k + 1 < kWidePowersOfTen.size() && holdsMultiple(k + 1)) {
    ++k;
  }
  const Wide unit = kWidePowersOfTen[k];
  Wide c = whole / unit;
  const Wide rest = whole - c * unit;
  MIRELIGHT_CHECK(2 * rest != unit);
  c += 2 * rest > unit;
  // The nearest multiple lies in the interval, and has no trailing zero,
  // as no multiple of 10^(k + 1) does.
  MIRELIGHT_CHECK(c * unit >= low && c * unit <= high && c % 10 != 0);
  // At most 17 digits: a text of 17 reads back as any double.
  MIRELIGHT_CHECK(c < kWidePowersOfTen[17]);
  char digits[kDigits17 + 32];
  putDigits17(static_cast<uint64_t>(c), digits);
  // Most have 16 or 17 digits.
  const char* first = digits;
  while (*first == '0') {
    ++first;
  }
  const auto count = static_cast<size_t>(digits + kDigits17 - first);
  char* const end = writeDecimalNumber(negative, first, count,
                                       static_cast<int>(count - 1 + k), p);
  MIRELIGHT_CHECK(static_cast<size_t>(end - p) <= kMaxNumberText);
  return end;
#else
  return nullptr;
#endif
}

// Reads the number whose `kept` significant digits run from `first` to
// `last`, with `point` between them or outside, and whose first digit
// stands for 10 to the power `leading`, as the nearest double of its
// magnitude; false, having set nothing, when it is not one that this reads
// exactly (std::from_chars then reads it). With w the digits as an integer
// and q the power of the last one: for q >= 0, w * 10^q below 2^127 converts
// exactly; for q < 0, w shifted up to the top bit of 128 and divided by
// 10^-q, at most 10^22 < 2^74, leaves a quotient of 54 bits or more: the
// double's 53 and the bit that rounds them, with the remainder as the
// sticky bit below. Numbers of 16 to 38 significant digits,
// which logs print for computed values, come here: about 200 instructions
// a number against 377 for std::from_chars, 1,026 numbers in 1,000 lines of
// the json_heavy bench corpus, whose -j went from 12,819 to 12,618
// instructions a line (-1.6 %; mixed -j -0.9 %; callgrind, side by side, AMD
// EPYC). Up to 19 digits are read into a 64-bit integer, and the digits
// after the last eight-digit group in one read: json_heavy -j 37
// instructions a line less than 128-bit products and a digit at a time
// (-0.40 %; mixed -0.21 %; frac17 per number 631 -> 594). Only where the
// compiler has 128-bit integers.
bool readWideNumber([[maybe_unused]] const char* first,
                    [[maybe_unused]] const char* last,
                    [[maybe_unused]] const char* point,
                    [[maybe_unused]] size_t kept,
                    [[maybe_unused]] int64_t leading,
                    [[maybe_unused]] double& value) {
#if defined(__SIZEOF_INT128__)
  const int64_t q = leading - static_cast<int64_t>(kept - 1);
  if (kept > kMostWideDigits || q < -22 ||
      (q > 0 && static_cast<int64_t>(kept) + q >
                    static_cast<int64_t>(kMostWideDigits))) {
    return false;
  }
  // appendDigits reads up to seven bytes past the last digit.
  static_assert(kNumberReadAfter >= 8 - 1);
  const Wide w = kept <= kMostNarrowDigits
                     ? digitsValue<uint64_t>(first, last, point)
                     : digitsValue<Wide>(first, last, point);
  if (q >= 0) {
    value = wideToDouble(w * kWidePowersOfTen[q], false, 0);
    return true;
  }
  const int lift = leadingZeros(w);
  const Wide lifted = w << lift;
  const Wide power = kWidePowersOfTen[-q];
  const Wide quotient = lifted / power;
  value = wideToDouble(quotient, quotient * power != lifted, -lift);
  return true;
#else
  return false;
#endif
}

// Writes at `p` the shortest text of `value`, positive and finite, when
// the first digit of a text of 16 or 17 digits that reads back as it stands
// for 10 to the power `first`, and the value is below 2^53; returns the
// end, or nullptr, having written nothing, for any other value
// (std::to_chars then writes it). Numbers of 16 digits or more below 2^53,
// which logs print for computed values, come here: about 300 instructions a
// number against 590 for std::to_chars and the layout of its text (callgrind,
// side by side on the json_heavy bench corpus, AMD EPYC: -1.0 % a line there,
// -0.6 % on mixed -j, nothing on json, whose numbers are short). Only where the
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
// tried first; when they fit, the fewest that fit are found by halving (a
// text of fewer digits lies on a coarser grid, which the finer ones hold,
// so every count above one that fits fits too); when 16 do not fit, 17
// do. Texts of 17 digits that printers write for doubles whose shortest
// text is shorter (0.10000000000000001, as "%.17g" in C and C++ loggers)
// take the fewer digits here too: on lines of two such numbers -j took 3,362
// instructions a line against 3,751 with std::to_chars for them (-10 %), and
// the bench corpora as many as before (json_heavy -0.05 %; callgrind, AMD EPYC,
// side by side).
char* writeLongFraction([[maybe_unused]] double value,
                        [[maybe_unused]] int first,
                        [[maybe_unused]] bool negative,
                        [[maybe_unused]] char* p) {
#if defined(__SIZEOF_INT128__)
  const auto [m, biased] = significandOf(value);
  if (biased == 0 || biased > 1075 || m == kHidden) {
    return nullptr;  // subnormal, 2^53 and above, or a power of two
  }
  const int shift = 1075 + 2 - biased;  // 2 - e, from 2 to 1076
  if (shift > 127) {
    return nullptr;
  }
  // The texts of up to 17 digits: c * 10^-t with t = count - 1 - first,
  // whose powers 10^t stay below 10^kLongFractionPowers.
  if (first > 14 || 16 - first >= kLongFractionPowers) {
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
    // The fewest that fit, down to the units digit (t = 0), by halving the
    // counts in between: a value whose text is shorter is a whole number,
    // written as such.
    // Most computed values take all 16, so 15 is tried first.
    int fewest = std::max(1, first + 1);
    if (fits(15)) {
      count = 15;
    } else {
      fewest = count;
    }
    while (fewest < count) {
      const int middle = (fewest + count) / 2;
      if (fits(middle)) {
        count = middle;
      } else {
        fewest = middle + 1;
      }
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
  // Only at the units digit may the digits end in zeros.
  auto digitsValue = static_cast<uint64_t>(c);
  while (digitsValue % 10 == 0) {
    digitsValue /= 10;
    --count;
  }
  char digits[kDigits17 + 32];
  putDigits17(digitsValue, digits);
  char* const end = writeDecimalNumber(negative, digits + (kDigits17 - count),
                                       static_cast<size_t>(count), first, p);
  MIRELIGHT_CHECK(static_cast<size_t>(end - p) <= kMaxNumberText);
  return end;
#else
  return nullptr;
#endif
}

// A number's significant digits: from the first nonzero digit, `first`,
// to the last one, before `last`; `kept` of them, as a point may lie
// between them, and none for zero; the first stands for 10 to the power
// `leading`.
struct SignificantDigits {
  const char* first;
  const char* last;
  bool pointInside;
  size_t kept;
  int64_t leading;
};

// The significant digits of `n`.
__attribute__((always_inline)) inline SignificantDigits significantDigitsOf(
    const NumberParts& n) {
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
      return {first, first, false, 0, 0};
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
  return {first, last, pointInside,
          static_cast<size_t>(last - first) - pointInside, leading};
}

// With one to 15 significant digits, the digits read are the shortest
// that read back as the nearest double, since two texts of 15 significant
// digits never share a double in the normal range; so such a number is
// written from its digits as read, with no double in between.
__attribute__((always_inline)) inline bool isShortNumber(
    const SignificantDigits& d) {
  return d.kept - 1 < 15 && d.leading >= -300 && d.leading <= 300;
}

// Writes a short number (isShortNumber) at `out` and returns the end.
__attribute__((always_inline)) inline char* writeShortNumber(
    const NumberParts& n, const SignificantDigits& d, bool negative,
    char* out) {
  static_assert(kNumberReadAfter >= 32);
  if (!d.pointInside) {
    // The digits run unbroken in the text read, which kNumberReadAfter
    // bytes follow.
    return writeDecimalNumber(negative, d.first, d.kept,
                              static_cast<int>(d.leading), out);
  }
  if (!n.hasExponent) {
    // A point between the digits and no exponent: the text is as read,
    // from the sign to the last digit kept, at most 17 bytes.
    std::memcpy(out, n.start, 32);
    return out + (d.last - n.start);
  }
  // An exponent and a point between the digits: gathered in fixed sizes.
  char digits[48];
  const size_t before = static_cast<size_t>(n.intEnd - d.first);
  std::memcpy(digits, d.first, 16);
  std::memcpy(digits + before, n.intEnd + 1, 16);
  return writeDecimalNumber(negative, digits, d.kept,
                            static_cast<int>(d.leading), out);
}

// Reads `n`, not zero, as the nearest double; false when its magnitude
// rounds to infinity.
__attribute__((always_inline)) inline bool readNearestDouble(
    const NumberParts& n, const SignificantDigits& d, bool negative,
    double& value) {
  if (readWideNumber(d.first, d.last, n.intEnd, d.kept, d.leading, value)) {
    if (negative) {
      value = -value;
    }
    return true;
  }
  if (!n.hasExponent && n.fracStart == n.fracEnd &&
      n.intEnd - n.intStart <= 19) {
    // Below 10^19, so exact as a 64-bit integer, and its conversion
    // rounds to the nearest double.
    uint64_t whole = 0;
    for (const char* digit = n.intStart; digit != n.intEnd; ++digit) {
      whole = whole * 10 + static_cast<uint64_t>(*digit - '0');
    }
    value = static_cast<double>(whole);
    if (negative) {
      value = -value;
    }
    return true;
  }
  const std::from_chars_result result = std::from_chars(n.start, n.end, value);
  if (result.ec == std::errc::result_out_of_range) {
    // The magnitude rounds to infinity or to zero, as the power of ten of
    // the first nonzero digit tells.
    if (d.leading > 0) {
      return false;
    }
    value = negative ? -0.0 : 0.0;
    return true;
  }
  return result.ec == std::errc() && result.ptr == n.end;
}

}  // namespace

char* writeNumber(const NumberParts& n, char* out) {
  const bool negative = *n.start == '-';
  const SignificantDigits digits = significantDigitsOf(n);
  if (isShortNumber(digits)) {
    return writeShortNumber(n, digits, negative, out);
  }
  if (digits.kept == 0) {
    char* end = out;
    if (negative) {
      *end++ = '-';
    }
    *end++ = '0';
    return end;
  }
  double value;
  if (!readNearestDouble(n, digits, negative, value)) {
    return nullptr;
  }
  const double magnitude = std::fabs(value);
  if (char* end = writeLongFraction(magnitude, static_cast<int>(digits.leading),
                                    negative, out)) {
    return end;
  }
  if (char* end = writeWideInteger(magnitude, negative, out)) {
    return end;
  }
  return writeDoubleNumber(value, out);
}

char* writeDecimalNumber(bool negative, const char* digits, size_t count,
                         int exponent, char* p) {
  MIRELIGHT_CHECK(count >= 1 && count <= 17);
  // The digits and zeros are copied in fixed sizes, past the text's end
  // (kNumberRoom), with no call of memcpy or memset for a size known only
  // here, and each copy reads what no store just wrote in other sizes: the
  // digits where writeNumber read them, or from a buffer once. With the
  // short numbers that writeNumber passes as read, 89 instructions a line
  // less on the json_heavy corpus (-0.94 %; mixed -j -0.52 %; callgrind,
  // AMD EPYC, side by side), and CPU within 1 % of before on json_heavy and
  // mixed (-j, output to /dev/null, pinned, medians of 21 to 31 runs in
  // turn in either order). A first form that gathered every short number's
  // digits into a buffer and moved those after the point by reading back
  // what it had just written took as many instructions less but 1 to 3 %
  // more CPU: a load that spans stores of other sizes waits for them.
  // At most 17 digits, and the 16 after the point from up to the 16th.
  static_assert(kDecimalDigitsRead >= 16 + 16);
  auto putDigits = [digits](char* to) {
    std::memcpy(to, digits, 16);
    to[16] = digits[16];
  };
  *p = '-';
  p += negative;
  if (exponent < -6 || exponent >= 21) {
    p[0] = digits[0];
    p[1] = '.';
    std::memcpy(p + 2, digits + 1, 16);
    p += count > 1 ? count + 1 : 1;
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    // Up to 324: at most three digits, from the pairs' table, which with
    // putDigits17 for the digits of writeWideInteger took 68 instructions a
    // line less on the json_heavy corpus than std::to_chars for both
    // (-0.6 %; callgrind, AMD EPYC, side by side).
    auto power = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    if (power >= 100) {
      *p++ = static_cast<char>('0' + power / 100);
      power %= 100;
    } else if (power < 10) {
      *p = static_cast<char>('0' + power);
      return p + 1;
    }
    std::memcpy(p, kTwoDigits + 2 * power, 2);
    return p + 2;
  }
  if (exponent < 0) {
    // "0." and the zeros after the point, at most five.
    std::memcpy(p, "0.00000", 8);
    p += 1 - exponent;
    putDigits(p);
    return p + count;
  }
  const auto point = static_cast<size_t>(exponent) + 1;
  putDigits(p);
  if (point >= count) {
    // At most 20 zeros.
    std::memset(p + count, '0', 24);
    return p + point;
  }
  // The digits after the point, at most 16.
  p[point] = '.';
  std::memcpy(p + point + 1, digits + point, 16);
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
  char digits[kDecimalDigitsRead];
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
  char text[kNumberRoom];
  out.append(text, writeDoubleNumber(value, text));
}

}  // namespace mirelight
