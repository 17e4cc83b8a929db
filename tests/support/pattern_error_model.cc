/*
 * Finds the first error in a pattern, with its code text and fragment, in a single pass over the
 * bytes. The reading methods share the position at_ and return false to stop: by then fail has
 * stored the verdict or outside has set unknown_, and the callers hand the false up to run.
 * alternation, concatenation and group call one another and pass up a Piece, whose size and copies
 * repetition multiplies and the limits are held against. Escapes and classes are checked for form
 * alone, since what they match has no bearing on the verdict.
 */
#include "support/pattern_error_model.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "text/hex.h"

namespace mirelight {
namespace {

// The language's limits, as its description states them.
constexpr int64_t kMostInstructions = 3'355'443;
constexpr int64_t kMostCopies = 1000;

constexpr std::string_view kMissingParen = "missing closing )";
constexpr std::string_view kUnexpectedParen = "unexpected )";
constexpr std::string_view kMissingBracket = "missing closing ]";
constexpr std::string_view kMissingArgument =
    "missing argument to repetition operator";
constexpr std::string_view kNestedRepetition =
    "invalid nested repetition operator";
constexpr std::string_view kRepeatCount = "invalid repeat count";
constexpr std::string_view kEscape = "invalid escape sequence";
constexpr std::string_view kTrailingBackslash =
    "trailing backslash at end of expression";
constexpr std::string_view kClassRange = "invalid character class range";
constexpr std::string_view kPerlSyntax = "invalid or unsupported Perl syntax";
constexpr std::string_view kNamedCapture = "invalid named capture";
constexpr std::string_view kBadUtf8 = "invalid UTF-8";
constexpr std::string_view kTooLarge = "expression too large";

// Serves both as the "not found" result of find and as "no operator before" in concatenation.
constexpr size_t kNone = std::string_view::npos;

bool isAsciiAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

bool isOctal(char c) {
  return c >= '0' && c <= '7';
}

// The length of the well-formed UTF-8 sequence at the start of `s`
// (RFC 3629, table 3-7 of the Unicode standard), and its character; length
// 0 when there is none.
struct Character {
  size_t length = 0;
  char32_t c = 0;
};

// An empty `s` decodes as a NUL of length 1, because bytes past the end read as 0, so callers must
// rule out the end of the pattern first.
Character decodeAt(std::string_view s) {
  // The 0 past the end lies outside every continuation range, so a sequence cut off by the end of
  // `s` gets length 0.
  const auto byte = [&](size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
  };
  const unsigned b0 = byte(0);
  const auto follows = [&](size_t i, unsigned lo, unsigned hi) {
    return byte(i) >= lo && byte(i) <= hi;
  };
  if (b0 < 0x80) {
    return {1, b0};
  }
  size_t length = 0;
  // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so they match
  // no branch and leave the length at 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = follows(1, 0x80, 0xBF) ? 2 : 0;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate.
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    length = follows(1, lo, hi) && follows(2, 0x80, 0xBF) ? 3 : 0;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    length =
        follows(1, lo, hi) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF)
            ? 4
            : 0;
  }
  if (length == 0) {
    return {};
  }
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
  char32_t c = b0 & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    c = (c << 6) | (byte(i) & 0x3F);
  }
  return {length, c};
}

bool isPosixName(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kNames = {
      "alnum", "alpha", "ascii", "blank", "cntrl", "digit", "graph",
      "lower", "print", "punct", "space", "upper", "word",  "xdigit"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// Whether `name` names a Unicode class; nothing when the model does not know.
std::optional<bool> isUnicodeName(std::string_view name) {
  static constexpr std::string_view kOneLetter = "CLMNPSZ";
  static constexpr std::array<std::string_view, 46> kKnown = {
      "Any",      "Cc",       "Cf",     "Co",       "Cs",         "Ll",
      "Lm",       "Lo",       "Lt",     "Lu",       "Mc",         "Me",
      "Mn",       "Nd",       "Nl",     "No",       "Pc",         "Pd",
      "Pe",       "Pf",       "Pi",     "Po",       "Ps",         "Sc",
      "Sk",       "Sm",       "So",     "Zl",       "Zp",         "Zs",
      "Arabic",   "Armenian", "Common", "Cyrillic", "Devanagari", "Georgian",
      "Greek",    "Han",      "Hangul", "Hebrew",   "Hiragana",   "Inherited",
      "Katakana", "Latin",    "Thai",   "Braille"};
  // The list of single letters is complete for the model, so any other one-byte name is refused
  // rather than left undecided.
  if (name.size() == 1) {
    return kOneLetter.find(name[0]) != kNone;
  }
  if (std::find(kKnown.begin(), kKnown.end(), name) != kKnown.end()) {
    return true;
  }
  // Class names are ASCII letters and "_".
  const bool nameLike =
      !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
  // A plausible name that is not listed may still be a real class, so the answer is left open
  // instead of risking a wrong verdict.
  if (nameLike) {
    return std::nullopt;
  }
  return false;
}

// A finished piece of the pattern: its instructions, and the most copies
// that the counts in it make along one path of nested counts.
struct Piece {
  // The default fits one literal or class. 64 bits are needed because a product of size and count
  // is formed before it is checked.
  int64_t size = 1;
  // 0 when no count applies, or when a count of zero has dropped the copies inside it.
  int64_t copies = 0;
};

// Used for one reading: at_ only moves forward and the first failure is final. It holds a view, so
// the pattern must outlive it, while the verdict owns its strings.
class ErrorModel {
 public:
  explicit ErrorModel(std::string_view pattern) : p_(pattern) {}

  std::optional<PatternVerdict> run() {
    Piece whole;
    if (alternation(whole) && at_ < p_.size()) {
      // The alternation stops at "|" or ")" only, and "|" it takes itself.
      fail(kUnexpectedParen, p_);
    }
    // Tested before the verdict is used, since a reading stopped by outside leaves verdict_ empty,
    // which would pass for an accepted pattern.
    if (unknown_) {
      return std::nullopt;
    }
    return verdict_;
  }

 private:
  // Returns false so that callers can write `condition || fail(...)` and pass the result on.
  // Nothing may go on reading after it, or a later error could replace the first.
  bool fail(std::string_view code, std::string_view fragment) {
    verdict_ = {std::string(code), std::string(fragment)};
    return false;
  }

  bool outside() {
    unknown_ = true;
    return false;
  }

  // `begin` must not lie past the end of the pattern, where substr throws; a larger `end` is cut
  // to the end.
  std::string_view from(size_t begin, size_t end) const {
    return p_.substr(begin, end - begin);
  }

  // A size equal to the limit still passes. The fragment is the whole pattern, however small the
  // piece that grew too large.
  bool check(const Piece& piece) {
    return piece.size <= kMostInstructions || fail(kTooLarge, p_);
  }

  // The character at `i`, where the pattern goes on; a bad byte is an error
  // that shows the pattern from it up to `end`.
  bool character(size_t i, Character& out, size_t end = kNone) {
    out = decodeAt(p_.substr(i));
    return out.length != 0 || fail(kBadUtf8, from(i, std::min(end, p_.size())));
  }

  // Every byte of [begin, end) is well-formed UTF-8.
  bool wellFormed(size_t begin, size_t end) {
    // A sequence cannot straddle `end`, because `end` is the end of the pattern or the place of an
    // ASCII ">" or "}".
    for (size_t i = begin; i < end;) {
      Character ch;
      if (!character(i, ch, end)) {
        return false;
      }
      i += ch.length;
    }
    return true;
  }

  // Branches separated by "|", up to ")" or the end.
  bool alternation(Piece& out) {
    std::vector<Piece> branches;
    for (;;) {
      Piece branch;
      if (!concatenation(branch)) {
        return false;
      }
      branches.push_back(branch);
      if (at_ == p_.size() || p_[at_] != '|') {
        break;
      }
      ++at_;
    }
    // Each "|" costs one instruction on top of its branches, so "a|b" has size 1 + 1 + 1 = 3.
    // Copies take the maximum, since branches lie side by side and do not nest.
    out = {static_cast<int64_t>(branches.size()) - 1, 0};
    for (const Piece& b : branches) {
      out.size += b.size;
      out.copies = std::max(out.copies, b.copies);
    }
    return check(out);
  }

  // Pieces in a row, up to "|", ")" or the end. A repetition operator
  // applies to the last piece, and the one before it must be no operator.
  bool concatenation(Piece& out) {
    std::vector<Piece> items;
    // Where the operator just before this point starts, so that the fragment of a nested
    // repetition can begin there.
    size_t operatorBefore = kNone;
    while (at_ < p_.size() && p_[at_] != '|' && p_[at_] != ')') {
      const size_t start = at_;
      bool isOperator = false;
      bool ok = true;
      switch (p_[at_]) {
        case '*':
        case '+':
        case '?':
          ++at_;
          isOperator = true;
          ok = repetition(items, start, operatorBefore, false, 0, 0);
          break;
        case '{': {
          int64_t min = 0;
          int64_t max = 0;
          // A brace that opens no well-formed count is a literal, as in "a{,2}"; only the brace is
          // taken and the rest is read as ordinary characters.
          if (!count(min, max)) {
            ++at_;
            items.push_back({});
            break;
          }
          // These bounds come first, so "{1001}" without an operand reports the count. An open
          // upper bound is -1 and passes both tests on max.
          if (min > kMostCopies || max > kMostCopies ||
              (max >= 0 && min > max)) {
            return fail(kRepeatCount, from(start, at_));
          }
          isOperator = true;
          ok = repetition(items, start, operatorBefore, true, min, max);
          break;
        }
        case '(':
          ok = group(items);
          break;
        case '[':
          ok = bracketClass();
          items.push_back({});
          break;
        case '\\':
          ok = backslash(items);
          break;
        case '^':
        case '$':
        case '.':
          ++at_;
          items.push_back({});
          break;
        default: {
          Character ch;
          ok = character(at_, ch);
          at_ += ch.length;
          items.push_back({});
          break;
        }
      }
      if (!ok) {
        return false;
      }
      // Anything that is no operator clears the mark, even a flag group that adds no piece, which
      // is why "a*(?i)*" is accepted.
      operatorBefore = isOperator ? start : kNone;
    }
    // An empty row still takes one instruction, so "()" and the empty branch in "a|" have a size.
    out = {items.empty() ? 1 : 0, 0};
    for (const Piece& item : items) {
      out.size += item.size;
      out.copies = std::max(out.copies, item.copies);
    }
    return check(out);
  }

  // "{n}", "{n,}" or "{n,m}" at `at_`, each number without a leading zero;
  // max -1 for no bound. Moves past it, or returns false and stays.
  bool count(int64_t& min, int64_t& max) {
    size_t i = at_ + 1;
    const auto number = [&](int64_t& n) {
      const size_t begin = i;
      n = 0;
      while (i < p_.size() && p_[i] >= '0' && p_[i] <= '9') {
        // The cap keeps long digit runs from overflowing, and lies far enough above kMostCopies
        // that they still fail the bounds.
        n = std::min<int64_t>(n * 10 + (p_[i] - '0'), 1'000'000);
        ++i;
      }
      // At least one digit, and "0" only on its own: "{0}" is a count, "{01}" is literal text.
      return i > begin && !(p_[begin] == '0' && i - begin > 1);
    };
    if (!number(min)) {
      return false;
    }
    max = min;
    if (i < p_.size() && p_[i] == ',') {
      ++i;
      if (i < p_.size() && p_[i] == '}') {
        max = -1;
      } else if (!number(max)) {
        return false;
      }
    }
    if (i == p_.size() || p_[i] != '}') {
      return false;
    }
    // at_ moves only here, so every earlier return leaves it on the brace for the caller.
    at_ = i + 1;
    return true;
  }

  // The operator written from `start` to `at_`, with its "?".
  bool repetition(std::vector<Piece>& items, size_t start,
                  size_t operatorBefore, bool counted, int64_t min,
                  int64_t max) {
    // The "?" is taken before any check so that fragments include it, as "+?" does in "(?i)+?".
    if (at_ < p_.size() && p_[at_] == '?') {
      ++at_;
    }
    if (operatorBefore != kNone) {
      return fail(kNestedRepetition, from(operatorBefore, at_));
    }
    // `items` belongs to the current branch, so "a|*" has no operand even though a piece stands
    // before the "|".
    if (items.empty()) {
      return fail(kMissingArgument, from(start, at_));
    }
    // The piece has passed the size check already and a count is at most 1000, so the products
    // below stay near 3.4 billion and cannot overflow.
    Piece& x = items.back();
    const char op = p_[start];
    if (!counted) {
      x.size += op == '*' ? 2 : 1;
    } else {
      if (max < 0) {
        // "{n,}" takes n copies and one loop instruction; "{0,}" costs the same as "*".
        x.size = min == 0 ? 2 + x.size : 1 + min * x.size;
      } else {
        // Each optional copy adds one instruction: "a{2,3}" gives 3 * 1 + (3 - 2) = 4. "{0}" would
        // give 0 and is raised to 1.
        x.size = std::max<int64_t>(1, max * x.size + (max - min));
      }
      const int64_t copies = max < 0 ? min : max;
      // Counts multiply along the nesting: in "((a{10}){10}){11}" the values are 10, 100 and 1100,
      // which is capped at 1001 and refused. A zero count resets the product, so a "{1000}" around
      // it is still allowed.
      x.copies = copies == 0
                     ? 0
                     : std::min(kMostCopies + 1,
                                copies * std::max<int64_t>(1, x.copies));
    }
    // Size goes before copies, so a count that breaks both limits reports the expression as too
    // large.
    if (!check(x)) {
      return false;
    }
    return x.copies <= kMostCopies || fail(kRepeatCount, from(start, at_));
  }

  // A group, or a flag group that only sets flags.
  bool group(std::vector<Piece>& items) {
    bool capture = true;
    if (p_.substr(at_, 2) == "(?") {
      const bool named =
          p_.substr(at_, 4) == "(?P<" || p_.substr(at_, 3) == "(?<";
      if (named) {
        if (!groupName()) {
          return false;
        }
      } else {
        bool onlyFlags = false;
        if (!flags(onlyFlags)) {
          return false;
        }
        // No piece is added, so an operator after "(?i)" applies to whatever piece stands before
        // the group.
        if (onlyFlags) {
          return true;
        }
        capture = false;
      }
    } else {
      ++at_;
    }
    Piece body;
    if (!alternation(body)) {
      return false;
    }
    // A successful alternation stops at ")" or at the end, so what is left here is ")".
    if (at_ == p_.size()) {
      return fail(kMissingParen, p_);
    }
    ++at_;
    // A capturing group needs two instructions of its own. They are added after the ")" is found,
    // so a missing parenthesis is reported before this size check.
    if (capture) {
      body.size += 2;
      if (!check(body)) {
        return false;
      }
    }
    items.push_back(body);
    return true;
  }

  // "(?P<name>" or "(?<name>".
  bool groupName() {
    const size_t open = at_;
    const size_t begin = open + (p_[open + 2] == 'P' ? 4 : 3);
    const size_t close = p_.find('>', open);
    if (close == kNone) {
      // A bad byte anywhere from the parenthesis on takes precedence over the missing ">".
      return wellFormed(open, p_.size()) &&
             fail(kNamedCapture, p_.substr(open));
    }
    // Limited to the name, so the fragment for a bad byte ends before the ">".
    if (!wellFormed(begin, close)) {
      return false;
    }
    const std::string_view name = from(begin, close);
    const bool valid =
        !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
          return c == '_' || isAsciiAlnum(static_cast<unsigned char>(c));
        });
    if (!valid) {
      return fail(kNamedCapture, from(open, close + 1));
    }
    at_ = close + 1;
    return true;
  }

  // "(?flags)" or "(?flags:"; `onlyFlags` for the first.
  bool flags(bool& onlyFlags) {
    const size_t open = at_;
    size_t i = open + 2;
    bool negated = false;
    bool letterAfterMinus = false;
    for (;;) {
      if (i == p_.size()) {
        return fail(kPerlSyntax, p_.substr(open));
      }
      Character ch;
      if (!character(i, ch)) {
        return false;
      }
      // Advanced before the character is judged, so the fragments below include the offending one
      // whole: "(?=a)" reports "(?=".
      i += ch.length;
      switch (ch.c) {
        case 'i':
        case 'm':
        case 's':
        case 'U':
          letterAfterMinus = true;
          break;
        case '-':
          if (negated) {
            return fail(kPerlSyntax, from(open, i));
          }
          negated = true;
          letterAfterMinus = false;
          break;
        case ')':
        case ':':
          // A minus must be followed by a flag, so "(?i-)" is refused, while "(?)" with no flags
          // at all passes.
          if (negated && !letterAfterMinus) {
            return fail(kPerlSyntax, from(open, i));
          }
          onlyFlags = ch.c == ')';
          at_ = i;
          return true;
        default:
          return fail(kPerlSyntax, from(open, i));
      }
    }
  }

  // A backslash outside a class.
  bool backslash(std::vector<Piece>& items) {
    // A backslash at the end gives NUL here and reaches the default case, where escape reports it.
    const char next = at_ + 1 < p_.size() ? p_[at_ + 1] : '\0';
    switch (next) {
      case 'A':
      case 'b':
      case 'B':
      case 'z':
      case 'd':
      case 's':
      case 'w':
      case 'D':
      case 'S':
      case 'W':
        at_ += 2;
        items.push_back({});
        return true;
      case 'C':
        return fail(kEscape, from(at_, at_ + 2));
      case 'p':
      case 'P':
        // Adding the piece before the class is known to be good does no harm, since a failure ends
        // the reading. The default case relies on the same.
        items.push_back({});
        return unicodeClass(at_);
      case 'Q': {
        // Each character up to "\E" or the end is a literal.
        const size_t end = std::min(p_.find("\\E", at_ + 2), p_.size());
        for (size_t i = at_ + 2; i < end;) {
          Character ch;
          if (!character(i, ch)) {
            return false;
          }
          i += ch.length;
          // One piece for each character, so an operator after "\E" repeats the last quoted
          // character alone.
          items.push_back({});
        }
        // Skips the "\E", or stays at the end of the pattern when there is none.
        at_ = std::min(end + 2, p_.size());
        return true;
      }
      default:
        items.push_back({});
        char32_t c;
        return escape(at_, c);
    }
  }

  // An escape that stands for one character, at `i`; moves `i` past it.
  bool escape(size_t& i, char32_t& c) {
    // `i` is written only on success; `j` runs ahead, and `c` holds the character last read until
    // the value is known.
    const size_t start = i;
    size_t j = i + 1;
    if (j == p_.size()) {
      return fail(kTrailingBackslash, "");
    }
    // The next character of the escape.
    const auto next = [&] {
      Character ch;
      if (!character(j, ch)) {
        return false;
      }
      j += ch.length;
      c = ch.c;
      return true;
    };
    // The fragment runs through the last character read, so it can stop short of the closing
    // brace.
    const auto bad = [&] { return fail(kEscape, from(start, j)); };
    const auto more = [&] { return j == p_.size() ? bad() : next(); };
    if (!next()) {
      return false;
    }
    // Escaped ASCII punctuation, spaces and control characters stand for themselves.
    if (c < 0x80 && !isAsciiAlnum(c)) {
      i = j;
      return true;
    }
    if (c >= '0' && c <= '7') {
      // A digit from 1 up alone would be a back-reference.
      if (c != '0' && (j == p_.size() || !isOctal(p_[j]))) {
        return bad();
      }
      c -= '0';
      // Three octal digits at most: "\101" goes 1, 8, 65, which is "A".
      for (int digits = 1; digits < 3 && j < p_.size() && isOctal(p_[j]);
           ++digits) {
        c = c * 8 + static_cast<char32_t>(p_[j++] - '0');
      }
      i = j;
      return true;
    }
    if (c == 'x') {
      if (!more()) {
        return false;
      }
      if (c == '{') {
        int64_t value = 0;
        int digits = 0;
        for (;;) {
          if (!more()) {
            return false;
          }
          if (c == '}') {
            break;
          }
          if (hexDigitValue(c) < 0) {
            return bad();
          }
          value = value * 16 + hexDigitValue(c);
          // Tested after each digit, which keeps the value small and ends the fragment at the
          // digit that goes too far: "\x{110000}" reports "\x{110000".
          if (value > 0x10FFFF) {
            return bad();
          }
          ++digits;
        }
        if (digits == 0) {
          return bad();
        }
        c = static_cast<char32_t>(value);
        i = j;
        return true;
      }
      // Judged only after the second character is read, so a bad byte there wins over a bad first
      // digit, as in "\xg" followed by FF.
      const int high = hexDigitValue(c);
      if (!more()) {
        return false;
      }
      if (high < 0 || hexDigitValue(c) < 0) {
        return bad();
      }
      c = static_cast<char32_t>(high * 16 + hexDigitValue(c));
      i = j;
      return true;
    }
    static constexpr std::string_view kControls = "afnrtv";
    static constexpr std::string_view kControlValues = "\a\f\n\r\t\v";
    // Without the range test the cast would cut U+0161 down to 0x61 and take it for "a". The two
    // strings above match position by position.
    const size_t control =
        c < 0x80 ? kControls.find(static_cast<char>(c)) : kNone;
    if (control != kNone) {
      c = static_cast<unsigned char>(kControlValues[control]);
      i = j;
      return true;
    }
    return bad();
  }

  // "\pX", "\p{Name}", "\p{^Name}" or the same with "\P", at `i`; moves
  // `i` past it.
  bool unicodeClass(size_t& i) {
    const size_t j = i + 2;
    size_t end = j;  // of the written class
    std::string_view name;
    if (j < p_.size()) {
      Character ch;
      if (!character(j, ch)) {
        return false;
      }
      end = j + ch.length;
      name = from(j, end);
      if (ch.c == '{') {
        const size_t close = p_.find('}', j);
        if (close == kNone) {
          // The braced class never closes, so the whole rest is checked for bad bytes first and is
          // then the fragment.
          return wellFormed(i, p_.size()) && fail(kClassRange, p_.substr(i));
        }
        if (!wellFormed(j + 1, close)) {
          return false;
        }
        name = from(j + 1, close);
        end = close + 1;
      }
    }
    // Negation does not affect whether the name exists. With nothing after "\p" the name is empty,
    // which is refused.
    if (!name.empty() && name[0] == '^') {
      name.remove_prefix(1);
    }
    const std::optional<bool> known = isUnicodeName(name);
    if (!known) {
      return outside();
    }
    if (!*known) {
      return fail(kClassRange, from(i, end));
    }
    i = end;
    return true;
  }

  // "[...]" at `at_`.
  bool bracketClass() {
    const size_t open = at_;
    size_t i = open + 1;
    if (i < p_.size() && p_[i] == '^') {
      ++i;
    }
    // A "]" right after the opening is a character of the class.
    for (bool first = true; first || i == p_.size() || p_[i] != ']';
         first = false) {
      if (i == p_.size()) {
        return fail(kMissingBracket, p_.substr(open));
      }
      const std::string_view rest = p_.substr(i);
      if (rest.size() > 2 && rest.substr(0, 2) == "[:") {
        const size_t close = rest.find(":]", 2);
        // Without a closing ":]" the "[" is an ordinary character of the class and is read below.
        if (close != kNone) {
          std::string_view name = rest.substr(2, close - 2);
          if (!name.empty() && name[0] == '^') {
            name.remove_prefix(1);
          }
          if (!isPosixName(name)) {
            return fail(kClassRange, rest.substr(0, close + 2));
          }
          i += close + 2;
          continue;
        }
      }
      if (rest.size() >= 2 && rest[0] == '\\') {
        if (rest[1] == 'p' || rest[1] == 'P') {
          if (!unicodeClass(i)) {
            return false;
          }
          continue;
        }
        // These sets cannot start a range, so a "-" after one is read as a character. After a "-",
        // "\d" goes to escape and is an error.
        if (std::string_view("dswDSW").find(rest[1]) != kNone) {
          i += 2;
          continue;
        }
      }
      const size_t rangeStart = i;
      char32_t lo;
      if (!classCharacter(i, open, lo)) {
        return false;
      }
      // A "-" right before "]" is a literal, so "[a-]" holds two characters.
      if (p_.size() - i >= 2 && p_[i] == '-' && p_[i + 1] != ']') {
        ++i;
        char32_t hi;
        if (!classCharacter(i, open, hi)) {
          return false;
        }
        // Equal ends are allowed. The values are compared after decoding, so "\x{41}-\x40" fails
        // because 0x41 is above 0x40.
        if (hi < lo) {
          return fail(kClassRange, from(rangeStart, i));
        }
      }
    }
    at_ = i + 1;
    return true;
  }

  // Reads one end of a range or a single character, escaped or plain, and moves `i` past it; `c`
  // has a value only on success.
  bool classCharacter(size_t& i, size_t open, char32_t& c) {
    if (i == p_.size()) {
      return fail(kMissingBracket, p_.substr(open));
    }
    if (p_[i] == '\\') {
      return escape(i, c);
    }
    Character ch;
    if (!character(i, ch)) {
      return false;
    }
    i += ch.length;
    c = ch.c;
    return true;
  }

  std::string_view p_;
  // The first byte not yet taken by a finished construct. Helpers look ahead with their own index,
  // so it can lag behind the byte at fault.
  size_t at_ = 0;
  // Stays empty, which means accepted, unless fail fills it.
  PatternVerdict verdict_;
  bool unknown_ = false;
};

}  // namespace

std::optional<PatternVerdict> modelPatternVerdict(std::string_view pattern) {
  // A pattern of exactly the limit is still read. The bound also limits how deep group and
  // alternation can recurse.
  if (pattern.size() > kMaxErrorModelPattern) {
    return std::nullopt;
  }
  return ErrorModel(pattern).run();
}

}  // namespace mirelight
