// End-to-end tests: the built binary with arguments and bytes on standard
// input; standard output, standard error and the exit status byte for byte.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/end_to_end.h"
#include "text/cpu.h"

namespace mirelight::testing {
namespace {

// The whole help text, which rows expect on standard error: alone and with status 0 for -h or
// --help, after a message and with status 2 for a command-line error. Names stand in byte order,
// so capitals come before small letters. A one-letter switch that takes no value has its
// description on the same line after a tab; the other options have it on the next line after four
// spaces and a tab. The comparison is exact, so any change of wording in the program has to be
// made here too.
const std::string kUsage =
    "Usage of mirelight:\n"
    "  -F string\n"
    "    \tOnly show lines matching regex (shorthand)\n"
    "  -V\tPrint version info and exit (shorthand)\n"
    "  -f string\n"
    "    \tRead from file instead of stdin (shorthand)\n"
    "  -file string\n"
    "    \tRead from file instead of stdin\n"
    "  -filter string\n"
    "    \tOnly show lines matching regex\n"
    "  -i\tCase-insensitive filter (shorthand)\n"
    "  -ignore-case\n"
    "    \tCase-insensitive filter\n"
    "  -j\tTry to parse each line as JSON and pretty-print (shorthand)\n"
    "  -json\n"
    "    \tTry to parse each line as JSON and pretty-print\n"
    "  -n\tRead all input and exit (shorthand)\n"
    "  -no-follow\n"
    "    \tRead all input and exit (no follow mode)\n"
    "  -q\tOnly show matching lines, no status (shorthand)\n"
    "  -quiet\n"
    "    \tOnly show matching lines, no status\n"
    "  -version\n"
    "    \tPrint version info and exit\n";

// What -V and --version put on standard output, with status 0 and an empty standard error. The
// MIRELIGHT_ macros have to expand to string literals, since the compiler joins them to their
// neighbours. The three hex escapes near the end are the UTF-8 bytes of a dash, and the space
// after them ends the last escape.
const std::string kBanner =
    "==> Oakfen Works / mirelight " MIRELIGHT_VERSION_STRING
    " <==\n"
    "\n"
    "  Description:  Colorized log viewer with regex filtering, JSON "
    "pretty-print, and real-time follow mode.\n"
    "  Repo:         " MIRELIGHT_REPO_URL
    "\n"
    "  License:      " MIRELIGHT_LICENSE_NAME
    "\n"
    "  Copyright:    " MIRELIGHT_COPYRIGHT
    "\n"
    "\n"
    "  Part of Oakfen Works \xE2\x80\x94 " MIRELIGHT_FAMILY_URL "\n";

// The standard error of a command-line error: the message, a line feed, then the full help text.
// Rows call this while kRows is being built, so kUsage must stay defined above kRows: objects of
// one source file are constructed in the order of their definitions.
std::string usageError(const std::string& message) {
  return message + "\n" + kUsage;
}

// Comes after the summary where there is one, because lines before the long one are still printed
// and counted; with -q it stands alone. The run ends there with status 1: neither the long line
// nor anything behind it is printed or counted.
const std::string kTooLong =
    "Error reading input: line scanner: token too long\n";

// The exit status of a child that cannot give up root's file privileges.
constexpr int kCannotDropPrivileges = 99;

// One run of the program and everything expected of it. The rows fill these fields by position, so
// a field added or moved here shifts the values in the whole table.
struct Row {
  // Ends up in the test's name, so it must be unique within the table and hold only letters,
  // digits and underscores, as GoogleTest demands of parameter names.
  std::string name;
  std::vector<std::string> args;
  // A string rather than a char pointer, so that input may hold zero bytes. A plain literal would
  // be cut at its first zero when converted, so such rows pass the length as well:
  // "a\0b\xff\xc3\n" is given with 6, its line feed included.
  std::string input;
  int status;
  // Compared apart from `err`, so a row fixes the bytes of each stream but not how the two
  // interleave in time.
  std::string out;
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace.
// Without it a failing test would describe its parameter by the raw bytes of the object; the name
// is enough to find the row.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// Holds no state of its own: a test gets its whole setup from the row, so rows can run in any
// order or alone.
class CliTest : public ::testing::TestWithParam<Row> {};

// Runs once for each row of kRows. The checks are EXPECT and not ASSERT, so a failing row reports
// its status and both streams together, which usually tells more than the first difference alone.
TEST_P(CliTest, ExactOutputAndStatus) {
  const Row& row = GetParam();
  const RunResult r = runMirelight(row.args, row.input);
  // A run that hangs or dies from a signal is reported as such here, ahead of the status and
  // output checks that would probably fail along with it.
  EXPECT_FALSE(r.ending.timedOut);
  EXPECT_EQ(r.ending.signal, 0);
  EXPECT_EQ(r.ending.exitStatus, row.status);
  EXPECT_EQ(r.out, row.out);
  EXPECT_EQ(r.err, row.err);
}

// Builds the lines around the length limit. A line of 65535 bytes passes and one of 65536 is too
// long, with the line feed not counted but a carriage return before it counted: 65534 bytes and
// "\r\n" pass, 65535 bytes and "\r\n" do not, although that carriage return would not be printed.
std::string repeat(char c, size_t n) {
  // Needs the parentheses: with braces, `n` and `c` would be taken as a list of two characters
  // instead of a count and a character.
  return std::string(n, c);
}

// The arguments of summary() are the lines read, shown and filtered out, so three lines of which
// two match give summary(3, 2, 1). Rows expect it on standard error once reading has begun, unless
// -q is given. RED, RESET and the like are literals that the compiler joins to the text beside
// them. A hex escape swallows every hex digit after it, so literals are split where such a letter
// follows: "\xb1" "c" is two bytes, while \xb1c would be a single value too large for a char.
const Row kRows[] = {
    // Reading and counting.
    {"NoArgumentsEchoesStdin", {}, "a\nb\n", 0, "a\nb\n", summary(2, 2, 0)},
    {"EmptyInputHasNoLine", {}, "", 0, "", summary(0, 0, 0)},
    {"QuietDropsSummaryAtEnd", {"-q"}, "a\n", 0, "a\n", ""},
    {"LastLineWithoutLineFeed", {}, "a\nb", 0, "a\nb\n", summary(2, 2, 0)},
    {"EmptyLinesCount", {}, "\n\n", 0, "\n\n", summary(2, 2, 0)},
    {"CarriageReturnRules",
     {},
     "a\r\nb\r\r\nc\rd\ne\r",
     0,
     "a\nb^M\nc^Md\ne\n",  // a CR that stays in a line is shown
     summary(4, 4, 0)},
    {"NulShownInvalidUtf8Unchanged",
     {},
     std::string("a\0b\xff\xc3\n", 6),
     0,
     "a^@b\xff\xc3\n",
     summary(1, 1, 0)},
    {"LongestLinePasses",
     {"-q"},
     repeat('x', 65535) + "\n",
     0,
     repeat('x', 65535) + "\n",
     ""},
    {"LongestLastLineWithoutLineFeedPasses",
     {"-q"},
     repeat('x', 65535),
     0,
     repeat('x', 65535) + "\n",
     ""},
    {"LongestCrLfLinePasses",
     {"-q"},
     repeat('x', 65534) + "\r\n",
     0,
     repeat('x', 65534) + "\n",
     ""},
    {"TooLongLineEndsRunAfterEarlierLines",
     {},
     "a\n" + repeat('x', 65536) + "\nb\n",
     1,
     "a\n",
     summary(1, 1, 0) + kTooLong},
    {"TooLongCrLfLine", {"-q"}, repeat('x', 65535) + "\r\n", 1, "", kTooLong},
    {"TooLongLastLineWithoutLineFeed",
     {},
     repeat('x', 65536),
     1,
     "",
     summary(0, 0, 0) + kTooLong},

    // Filters with required literals search the lines of a read at once;
    // each line's verdict is still the line's own.
    {"SparseFilterFindsTheRareLine",
     {"-F", "panic"},
     [] {
       // Called on the spot, so the row holds the finished text. It comes to about 62 kB with its
       // single hit near the middle, which leaves long stretches without a match on both sides.
       // The expected summary counts all 3000 lines, so lines the search skips over must still be
       // counted.
       std::string lines;
       for (int i = 0; i < 3000; ++i) {
         // The conditional as a whole is what gets appended, since it binds no looser than the +=
         // to its left. The hit holds no level word and so is expected without colour, while any
         // INFO line let through by mistake would add to the output.
         lines += i == 1500 ? "worker 3 panic: index out of range\n"
                            : "INFO request " + std::to_string(i) + " ok\n";
       }
       return lines;
     }(),
     0,
     "worker 3 panic: index out of range\n",
     summary(3000, 1, 2999)},
    {"LiteralHoldingALineFeedMatchesNoLine",
     {"-F", "a\\nb"},
     "a\nb\nab\n",
     0,
     "",
     summary(3, 0, 3)},
    {"CarriageReturnBeforeLineFeedIsNoHit",
     {"-q", "-F", "x\\r"},
     "x\r\nx\ry\nx\r\r\n",
     0,
     "x^My\nx^M\n",
     ""},
    {"AnchorsAndBoundariesAreTheLinesOwn",
     {"-q", "-F", "^ERROR|\\bok\\b|done$|ox\\B"},
     "a ERROR\nERROR b\nbook\nok.\ndone now\nnow done\nox\nfoxy\n",
     0,
     RED "ERROR" RESET " b\nok.\nnow done\nfoxy\n",
     ""},
    {"IgnoreCaseFoldsAsciiLettersOnly",
     {"-q", "-i", "-F", "panic|user=[0-9]"},
     "PaNiC\npan\xc4\xb1"
     "c\nUSER=4\nu\xc5\xbf"
     "er=4\n",
     0,
     "PaNiC\nUSER=4\nu\xc5\xbf"
     "er=4\n",
     ""},
    {"LastLineWithoutLineFeedIsSearchedToo",
     {"-F", "panic"},
     "a\npanic\nb\npanic",
     0,
     "panic\npanic\n",
     summary(4, 2, 2)},
    {"StrayBytesReadAsOneCharacter",
     {"-q", "-F", "x.y|\\x00z"},
     std::string("x\xffy\nx\xc3y\nx\xff\xffy\n\0z\n", 17),
     0,
     "x\xffy\nx\xc3y\n^@z\n",
     ""},
    {"LongestLinesAroundAHit",
     {"-F", "panic"},
     repeat('x', 65530) + "panic\n" + repeat('y', 65535) + "\npanic\n",
     0,
     repeat('x', 65530) + "panic\npanic\n",
     summary(3, 2, 1)},
    {"TooLongLineAfterAHitEndsTheRun",
     {"-F", "panic"},
     "panic 1\nno\n" + repeat('x', 65536) + "\npanic 2\n",
     1,
     "panic 1\n",
     summary(2, 1, 1) + kTooLong},

    // Filtering.
    {"FilterKeepsMatchingLines",
     {"-F", "ERROR|timeout"},
     "ERROR disk\nok\nread timeout\n",
     0,
     RED "ERROR" RESET " disk\nread timeout\n",
     summary(3, 2, 1)},
    {"FilterIsCaseSensitive",
     {"-F", "error"},
     "ERROR disk full\n",
     0,
     "",
     summary(1, 0, 1)},
    {"IgnoreCaseFilter",
     {"-i", "-F", "error"},
     "ERROR disk full\nok\n",
     0,
     RED "ERROR" RESET " disk full\n",
     summary(2, 1, 1)},
    {"FilterSeesLineBeforeColouring",
     {"-F", "\\x1b|^ERROR$"},
     "ERROR\n",
     0,
     RED "ERROR" RESET "\n",
     summary(1, 1, 0)},
    {"FilterNeverSeesColourCodes",
     {"-F", "\\x1b"},
     "ERROR x\n",
     0,
     "",
     summary(1, 0, 1)},

    {"FilterCompileFailureBeatsMissingFile",
     {"-f", "/nonexistent/x.log", "-F", "("},
     "",
     2,
     "",
     "regexp: Compile(`(`): error parsing regexp: missing closing ): `(`\n"},
    {"FilterCompileFailureShowsIgnoreCasePrefix",
     {"-i", "-F", "a{1001}"},
     "",
     2,
     "",
     "regexp: Compile(`(?i)a{1001}`): error parsing regexp: invalid repeat "
     "count: `{1001}`\n"},
    {"FilterTrailingBackslash",
     {"-F", "abc\\"},
     "",
     2,
     "",
     "regexp: Compile(`abc\\`): error parsing regexp: trailing backslash at "
     "end of expression: ``\n"},
    {"FilterWithBackquoteIsDoubleQuoted",
     {"-F", "`\"\t[\x01"},
     "",
     2,
     "",
     "regexp: Compile(\"`\\\"\\t[\\x01\"): error parsing regexp: missing "
     "closing ]: `[\x01`\n"},
    {"FilterNamedGroupOpenedAtEnd",
     {"-F", "a(?<"},
     "",
     2,
     "",
     "regexp: Compile(`a(?<`): error parsing regexp: invalid named capture: "
     "`(?<`\n"},

    // Level highlighting.
    {"LevelWordsColoured",
     {"-q"},
     "INFO starting\nWarning: low disk\n[error] a [Fatal] b\n",
     0,
     BLUE "INFO" RESET " starting\n" YELLOW "Warning" RESET ": low disk\n[" RED
          "error" RESET "] a [" RED "Fatal" RESET "] b\n",
     ""},
    {"LevelWordsStandAloneOnly",
     {"-q"},
     "ERRORS ERROR_CODE error123 trace_id=5 ERROR-CODE \xc4\xb1nfo\n",
     0,
     "ERRORS ERROR_CODE error123 trace_id=5 " RED "ERROR" RESET
     "-CODE \xc4\xb1nfo\n",
     ""},
    {"ExistingColourCodesStay",
     {"-q"},
     "\x1b[31mERROR\x1b[0m\n",
     0,
     "\x1b[31mERROR\x1b[0m\n",
     ""},
    {"IgnoreCaseCoversEveryAlternative",
     {"-i", "--filter=a|B"},
     "A\nb\nc\n",
     0,
     "A\nb\n",
     summary(3, 2, 1)},
    {"FlagGroupClearsIgnoreCase",
     {"-i", "-F", "(?-i)abc"},
     "abc\nABC\n",
     0,
     "abc\n",
     summary(2, 1, 1)},
    {"IgnoreCaseWithoutFilterChangesNothing",
     {"-i"},
     "x\n",
     0,
     "x\n",
     summary(1, 1, 0)},
    {"EmptyLineAndFilters", {"-F", "a"}, "\n", 0, "", summary(1, 0, 1)},
    {"EmptyPatternMatchPassesEmptyLine",
     {"-F", "^$"},
     "\nx\n",
     0,
     "\n",
     summary(2, 1, 1)},
    {"FilterAnchorsAtLineEnds",
     {"-F", "^abc$"},
     "abc\nabcd\r\n",
     0,
     "abc\n",
     summary(2, 1, 1)},
    {"InvalidByteIsOneCharacter",
     {"-F", "^.$"},
     "\xff\n\xff\xff\n",
     0,
     "\xff\n",
     summary(2, 1, 1)},
    {"InvalidByteIsNoWordCharacter",
     {"-F", "^\\w$"},
     "\xff\n",
     0,
     "",
     summary(1, 0, 1)},
    {"NonAsciiLetterIsWordBoundary",
     {"-F", "\\bfoo\\b"},
     "\xc3\xa9"
     "foo\n",
     0,
     "\xc3\xa9"
     "foo\n",
     summary(1, 1, 0)},
    {"NoWordBoundaryOnlyBetweenCharacters",
     {"-F", "\\B"},
     "x\xc3\xa9y\nx\xffy\xfez\nab\n",
     0,
     "ab\n",
     summary(3, 1, 2)},
    {"KelvinSignFoldsToK",
     {"-i", "-F", "k"},
     "\xe2\x84\xaa\n",
     0,
     "\xe2\x84\xaa\n",
     summary(1, 1, 0)},
    {"DotlessIFoldsToNothing",
     {"-i", "-F", "i"},
     "\xc4\xb1\n",
     0,
     "",
     summary(1, 0, 1)},
    {"FilterTakesDashArgument",
     {"-F", "-j"},
     "a-j\nb\n",
     0,
     "a-j\n",
     summary(2, 1, 1)},
    {"LastFilterWins",
     {"-F", "a", "--filter=b"},
     "a\nb\n",
     0,
     "b\n",
     summary(2, 1, 1)},

    // JSON re-formatting.
    {"JsonWorkedExample",
     {"-j", "-q"},
     "{\"z\":1,\"a\":{\"b\":[1,2.50,{}],\"c\":\"x<y\"},\"e\":[],\"n\":null,"
     "\"big\":1e21,\"t\":true}\n",
     0,
     "{\n  " CYAN "\"a\"" RESET ": {\n    " CYAN "\"b\"" RESET
     ": [\n      1,\n      2.5,\n      {}\n    ],\n    " CYAN "\"c\"" RESET
     ": \"x\\u003cy\"\n  },\n  " CYAN "\"big\"" RESET ": 1e+21,\n  " CYAN
     "\"e\"" RESET ": [],\n  " CYAN "\"n\"" RESET ": null,\n  " CYAN
     "\"t\"" RESET ": true,\n  " CYAN "\"z\"" RESET ": 1\n}\n",
     ""},
    {"JsonMixedLogKeepsOtherLines",
     {"-j", "-q"},
     "{\"level\":\"error\",\"msg\":\"disk full\"}\nERROR plain line\n[1,]\n"
     "{'a':1}\n",
     0,
     "{\n  " CYAN "\"level\"" RESET ": \"" RED "error" RESET "\",\n  " CYAN
     "\"msg\"" RESET ": \"disk full\"\n}\n" RED "ERROR" RESET
     " plain line\n[1,]\n{'a':1}\n",
     ""},
    {"JsonLevelKeyResetEndsCyan",
     {"-j", "-q"},
     "{\"error\":\"warn\"}\n",
     0,
     "{\n  " CYAN "\"" RED "error" RESET "\"" RESET ": \"" YELLOW "warn" RESET
     "\"\n}\n",
     ""},
    {"JsonScalarsAndOddKeys",
     {"-j", "-q"},
     "  42 \n\"\\u001b[31m\"\n{\"!\":\"y\",\":a\":1}\n"
     "{\"b\":1,\"B\":2,\"a\":1,\"a\":3}\n",
     0,
     "42\n\"\\u001b[31m\"\n{\n  " CYAN "\"!\"" RESET ": \"y" CYAN
     "\",\n  \"" RESET ":a\": 1\n}\n{\n  " CYAN "\"B\"" RESET ": 2,\n  " CYAN
     "\"a\"" RESET ": 3,\n  " CYAN "\"b\"" RESET ": 1\n}\n",
     ""},
    {"JsonFilterSeesRawLine",
     {"-j", "-F", "\n"},
     "{\"a\":1}\n",
     0,
     "",
     summary(1, 0, 1)},
    {"JsonOffLeavesJsonAlone", {"-q"}, "{\"a\":1}\n", 0, "{\"a\":1}\n", ""},

    // Terminal safety: colour codes pass; every other control character but
    // tab is shown in caret notation, a C1 control as "^[" and its twin, and
    // a colour a line leaves open is closed at its end.
    {"TerminalTitleAndClearBecomeText",
     {},
     "\x1b]0;pwned\a\x1b[2J INFO\n",
     0,
     "^[]0;pwned^G^[[2J " BLUE "INFO" RESET "\n",
     summary(1, 1, 0)},
    {"ColourCodesWithParametersPass",
     {"-q"},
     "\x1b[31mERROR\x1b[0m \x1b[1;38;5;196mx\x1b[m \x1b[38:2::1:2:3my\n",
     0,
     "\x1b[31mERROR\x1b[0m \x1b[1;38;5;196mx\x1b[m \x1b[38:2::1:2:3my" RESET
     "\n",
     ""},
    {"OtherSequencesBecomeText",
     {"-q"},
     "\x1b[?25l|\x1b[31|\x1b[2;5H|\x1b]8;;http://a\x1b\\x\x1b]8;;\x1b\\|"
     "\x1b\x1b[0m|\x1b\n",
     0,
     "^[[?25l|^[[31|^[[2;5H|^[]8;;http://a^[\\x^[]8;;^[\\|^[\x1b[0m|^[\n",
     ""},
    {"UnfinishedColourCodeAtEndBecomesText",
     {"-q"},
     "a \x1b[31",
     0,
     "a ^[[31\n",
     ""},
    {"C1ControlsBecomeTheirEscapeForm",
     {"-q"},
     "\xc2\x9b"
     "2J ERROR \xc2\x80\xc2\x9d\xc2\x90\xc2\x9f\n",
     0,
     "^[[2J " RED "ERROR" RESET " ^[@^[]^[P^[_\n",
     ""},
    {"ControlsInCaretNotationNonUtf8Raw",
     {"-q"},
     std::string("\t\r\0\a\x7f \xc2\xa0 \x9b \xc2 \xc2\xc2\x9b x\xc2", 19) +
         "\n",
     0,
     "\t^M^@^G^? \xc2\xa0 \x9b \xc2 \xc2^[[ x\xc2\n",
     ""},
    {"CarriageReturnCannotHideAnError",
     {"-q"},
     "ERROR disk /dev/sda failed\rINFO all good              \n",
     0,
     RED "ERROR" RESET " disk /dev/sda failed^M" BLUE "INFO" RESET
         " all good              \n",
     ""},
    {"CursorAndCharacterSetControlsShown",
     {"-q"},
     "failed\b\b\b\b\b\bpassed \x0e\x0f\x0b\x0c\x1f\x7f\n\rlast\r\r\n",
     0,
     "failed^H^H^H^H^H^Hpassed ^N^O^K^L^_^?\n^Mlast^M\n",
     ""},
    {"ColourLeftOpenIsClosedAtLineEnd",
     {"-q"},
     "a \x1b[41mred bg no reset\nnext line plain\n\x1b[8m\n\x1b[0;31mx\n",
     0,
     "a \x1b[41mred bg no reset" RESET "\nnext line plain\n\x1b[8m" RESET
     "\n\x1b[0;31mx" RESET "\n",
     ""},
    {"ResetInAnyFormClosesTheLine",
     {"-q"},
     "\x1b[41mx\x1b[m\n\x1b[41mx\x1b[00;0m\n\x1b[41mx\x1b[;m\n"
     "\x1b[41mx\x1b[0m y\n",
     0,
     "\x1b[41mx\x1b[m\n\x1b[41mx\x1b[00;0m\n\x1b[41mx\x1b[;m\n"
     "\x1b[41mx\x1b[0m y\n",
     ""},
    {"LogColourAroundALevelWord",
     {"-q"},
     "\x1b[41m ERROR x\nERROR \x1b[41mx\n",
     0,
     // The level word's own reset is the line's last colour code, or not.
     "\x1b[41m " RED "ERROR" RESET " x\n" RED "ERROR" RESET " \x1b[41mx" RESET
     "\n",
     ""},
    {"FilterSeesTheCarriageReturn",
     {"-F", "\\r"},
     "a\rERROR\nplain\r\n",
     0,
     "a^M" RED "ERROR" RESET "\n",
     summary(2, 1, 1)},
    {"FilterTestsTheRawLine",
     {"-F", "\\x1b\\]0;"},
     "\x1b]0;t\nplain\n",
     0,
     "^[]0;t\n",
     summary(2, 1, 1)},
    {"JsonWriterEscapesEscapeAndShowsC1",
     {"-j", "-q"},
     "{\"m\":\"a\\u009bb\",\"e\":\"\\u001b[2J\",\"\xc2\x9d\":1}\n"
     "\x1b]0;t {\"a\":1}\n",
     0,
     "{\n  " CYAN "\"e\"" RESET ": \"\\u001b[2J\",\n  " CYAN "\"m\"" RESET
     ": \"a^[[b\",\n  " CYAN "\"^[]\"" RESET ": 1\n}\n"
     "^[]0;t {\"a\":1}\n",
     ""},
    {"JsonDeleteShownAndLineFeedsKept",
     {"-j", "-q"},
     "{\"m\":\"a\\u007fb\x7f\",\"n\":[1]}\n\x1b[41m {\"a\":1}\n",
     0,
     "{\n  " CYAN "\"m\"" RESET ": \"a^?b^?\",\n  " CYAN "\"n\"" RESET
     ": [\n    1\n  ]\n}\n"
     "\x1b[41m {\"a\":1}" RESET "\n",
     ""},

    // Command-line syntax.
    {"HelpShort", {"-h"}, "", 0, "", kUsage},
    {"HelpLongWithValue", {"--help=yes"}, "", 0, "", kUsage},
    {"HelpBeforeVersionTakesEffect", {"-V", "-h"}, "", 0, "", kUsage},
    {"HelpInOtherCaseIsUndefined",
     {"-Help"},
     "",
     2,
     "",
     usageError("flag provided but not defined: -Help")},
    {"UndefinedNameWithoutValue",
     {"--nope=1"},
     "",
     2,
     "",
     usageError("flag provided but not defined: -nope")},
    {"ThreeDashes",
     {"---json"},
     "",
     2,
     "",
     usageError("bad flag syntax: ---json")},
    {"EqualsAfterDash", {"-=x"}, "", 2, "", usageError("bad flag syntax: -=x")},
    {"EqualsAfterTwoDashes",
     {"--=x"},
     "",
     2,
     "",
     usageError("bad flag syntax: --=x")},
    {"FileNeedsArgument",
     {"-q", "-f"},
     "",
     2,
     "",
     usageError("flag needs an argument: -f")},
    {"LongFileNeedsArgument",
     {"--file"},
     "",
     2,
     "",
     usageError("flag needs an argument: -file")},
    {"InvalidBooleanValue",
     {"-j=yes"},
     "",
     2,
     "",
     usageError("invalid boolean value \"yes\" for -j: parse error")},
    {"EmptyBooleanValue",
     {"--json="},
     "",
     2,
     "",
     usageError("invalid boolean value \"\" for -json: parse error")},
    {"BooleanValueIsQuoted",
     {"-q=\"\\\x01\t\x7f\xc3\xa9\xff\xe2\x80\x8b"},
     "",
     2,
     "",
     usageError(
         "invalid boolean value \"\\\"\\\\\\x01\\t\\x7f\xc3\xa9\\xff\\u200b\""
         " for -q: parse error")},
    {"BooleanWordsSwitchOff",
     {"-q=1", "--quiet=False"},
     "x\n",
     0,
     "x\n",
     summary(1, 1, 0)},
    {"BooleanDoesNotTakeNextArgument",
     {"-j", "false", "-q"},
     "x\n",
     0,
     "x\n",
     summary(1, 1, 0)},
    {"PositionalArgumentEndsParsing",
     {"file.txt", "-q"},
     "x\n",
     0,
     "x\n",
     summary(1, 1, 0)},
    {"LoneDashEndsParsing", {"-", "-q"}, "x\n", 0, "x\n", summary(1, 1, 0)},
    {"EmptyArgumentEndsParsing", {"", "-q"}, "x\n", 0, "x\n", summary(1, 1, 0)},
    {"DoubleDashEndsParsing", {"--", "-q"}, "x\n", 0, "x\n", summary(1, 1, 0)},
    {"EmptyFileReadsStdin", {"--file=", "-q"}, "x\n", 0, "x\n", ""},
    {"NoFollowChangesNothing",
     {"-n", "--no-follow=true"},
     "x\n",
     0,
     "x\n",
     summary(1, 1, 0)},

    // Version banner.
    {"VersionShort", {"-V"}, "", 0, kBanner, ""},
    {"VersionLongWithOnValue", {"--version=T"}, "", 0, kBanner, ""},
    {"VersionOffRuns", {"-V=0", "-q"}, "x\n", 0, "x\n", ""},
    {"VersionBeatsBadFilterAndMissingFile",
     {"-V", "-F", "(", "-f", "/nonexistent/file"},
     "",
     0,
     kBanner,
     ""},
    {"VersionAfterPositionalIsIgnored",
     {"x", "-V"},
     "",
     0,
     "",
     summary(0, 0, 0)},
    {"VersionThenUndefinedOption",
     {"-V", "-x"},
     "",
     2,
     "",
     usageError("flag provided but not defined: -x")},
    {"VersionThenPositionalThenUndefined",
     {"-V", "pos", "-x"},
     "",
     0,
     kBanner,
     ""},

    // Input files.
    {"MissingFile",
     {"-f", "/nonexistent/x.log"},
     "",
     1,
     "",
     "Error opening file: open /nonexistent/x.log: no such file or "
     "directory\n"},
    {"PathThroughFile",
     {"--file=/etc/passwd/x"},
     "",
     1,
     "",
     "Error opening file: open /etc/passwd/x: not a directory\n"},
    {"DirectoryFailsOnRead",
     {"-f", "/"},
     "",
     1,
     "",
     summary(0, 0, 0) + "Error reading input: read /: is a directory\n"},
    {"DirectoryQuiet",
     {"-q", "-f", "/"},
     "",
     1,
     "",
     "Error reading input: read /: is a directory\n"},
};

// Names each test after its row, as in Table/CliTest.ExactOutputAndStatus/EmptyLinesCount, so that
// a single row can be picked with --gtest_filter. Without the lambda the tests would be numbered,
// and a row put in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Table, CliTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

// The checked program forces the implementation of the fast paths that
// MIRELIGHT_IMPLEMENTATION names, and refuses a name that is unknown or that
// this machine cannot run before it reads anything, even with --help.
TEST(CliImplementationTest, UnknownOrUnsupportedNameEndsTheRun) {
#if !MIRELIGHT_CHECKED
  // Where the variable is ignored, the errors expected below cannot occur, so the test is reported
  // as skipped and not as passed. An undefined MIRELIGHT_CHECKED counts as 0 in the #if and skips
  // too.
  GTEST_SKIP() << "release builds ignore MIRELIGHT_IMPLEMENTATION";
#else
  // Shared start of the messages; each case adds the value in double quotes and the reason for the
  // refusal.
  const std::string prefix =
      "Error choosing implementation: MIRELIGHT_IMPLEMENTATION=";
  struct Case {
    std::string value;
    std::string err;
  };
  // Names are matched exactly: capitals do not count as the small-letter name, and a known name
  // with more bytes behind it is unknown. A variable set to nothing is refused too, not treated as
  // if it were unset. The escape byte comes back as the four characters \x1b, so the message
  // cannot colour the terminal.
  std::vector<Case> cases = {
      {"bogus", prefix + "\"bogus\" is none of portable, sse2, avx2\n"},
      {"AVX2", prefix + "\"AVX2\" is none of portable, sse2, avx2\n"},
      {"", prefix + "\"\" is none of portable, sse2, avx2\n"},
      {"sse2\x1b[0m",
       prefix + "\"sse2\\x1b[0m\" is none of portable, sse2, avx2\n"},
  };
  // Adds the names that are known but cannot run here, which get a different reason. The list
  // depends on the machine running the test; on one that supports them all, nothing is added and
  // only the fixed cases run.
  for (const Implementation impl : kAllImplementations) {
    if (!supportsImplementation(impl)) {
      const std::string name(implementationName(impl));
      cases.push_back(
          {name, prefix + "\"" + name + "\" does not run on this processor\n"});
    }
  }
  for (const Case& c : cases) {
    // The first element spells out its type because the type of the braced list is deduced from
    // it; the bare {"--help"} then converts to the same vector. With --help the refusal must still
    // win over the help text and its status 0.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--help"}}) {
      // Names the value and the arguments in any failure below, since the same checks run for
      // every pair.
      SCOPED_TRACE(c.value + (args.empty() ? "" : " --help"));
      ChildSetup setup;
      setup.environment = {"MIRELIGHT_IMPLEMENTATION=" + c.value};
      // The input would come out as a coloured line if the run went on to read it, so the empty
      // output checked below shows that it stopped first.
      const RunResult r = runMirelight(args, "ERROR\n", setup);
      EXPECT_EQ(r.ending.exitStatus, 2);
      EXPECT_EQ(r.out, "");
      // Exact, so neither the help text nor a summary may follow the message.
      EXPECT_EQ(r.err, c.err);
    }
  }
#endif
}

TEST(CliFileTest, LastFileOptionWinsAndStdinIsNotRead) {
  TempDir dir;
  const std::string a = dir.file("a.log", "from a\n");
  const std::string b = dir.file("b.log", "from b\nINFO x");
  // -f and --file set the same option, so the second replaces the first instead of adding a file.
  // The three sources hold different text, which makes a read from the wrong one visible in the
  // output.
  const RunResult r = runMirelight({"-f", a, "--file", b}, "from stdin\n");
  EXPECT_EQ(r.ending.exitStatus, 0);
  EXPECT_EQ(r.out, "from b\n" BLUE "INFO" RESET " x\n");
  // Counts the two lines of b.log alone, the second of them without a line feed; one more line
  // from a.log or from standard input would make it three.
  EXPECT_EQ(r.err, summary(2, 2, 0));
}

TEST(CliFileTest, DashIsAnOrdinaryFileName) {
  TempDir dir;
  // The returned path is not used: the program must be given the bare "-", since a path ending in
  // "/-" would not show how a lone dash is treated.
  dir.file("-", "dash file\n");
  const std::string cwd = dir.path();
  ChildSetup setup;
  // Changes directory in the child only, so the test process, whose directory all its tests share,
  // stays where it is. The result goes into an unused variable to quiet the compiler's warning; if
  // the change failed, the output check below would fail as well.
  setup.inChild = [cwd] { [[maybe_unused]] int rc = ::chdir(cwd.c_str()); };
  // Here "-" is the value of -f and so names a file. As an argument of its own it would end option
  // parsing, as the row LoneDashEndsParsing shows.
  const RunResult r = runMirelight({"-q", "-f", "-"}, "stdin\n", setup);
  EXPECT_EQ(r.ending.exitStatus, 0);
  EXPECT_EQ(r.out, "dash file\n");
}

// Root reads every file, so as root the child gives up its power to pass
// over file permissions before it starts mirelight.
TEST(CliFileTest, UnreadableFile) {
  TempDir dir;
  // Created readable and then set to mode 0, which denies reading even to the file's owner.
  const std::string p = dir.file("secret.log", "x\n");
  ::chmod(p.c_str(), 0);
  ChildSetup setup;
  setup.inChild = [] {
    // Either capability alone would let root read the file, so both must go. Dropping them from
    // the bounding set does not take them from the running process; it keeps the coming exec from
    // granting them to the new program, which is why this has to happen before mirelight starts.
    // Users other than root normally hold neither, so mode 0 is enough for them. _exit leaves
    // without running exit handlers or flushing buffers in the child.
    if (::geteuid() == 0 &&
        (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
      ::_exit(kCannotDropPrivileges);
    }
  };
  const RunResult r = runMirelight({"-f", p}, "", setup);
  // An ASSERT, because with this status mirelight never ran and the checks after it would only
  // mislead. The number must differ from the statuses expected of the program in these tests,
  // which are 0, 1 and 2.
  ASSERT_NE(r.ending.exitStatus, kCannotDropPrivileges)
      << "root could not give up CAP_DAC_OVERRIDE";
  EXPECT_EQ(r.ending.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  // No summary comes before the message, although -q is not given: the open fails before reading
  // begins. A directory, by contrast, opens and fails on the first read, so its row expects a
  // summary of zeros first.
  EXPECT_EQ(r.err, "Error opening file: open " + p + ": permission denied\n");
}

// A file past 2 GiB opens on 32-bit systems too. After its first line it is
// a hole that reads as zeros: a line too long, which ends the run at once.
TEST(CliFileTest, FilePast2GiBOpens) {
  TempDir dir;
  const std::string p = dir.file("big.log", "ERROR a\n");
  // The first line takes 8 bytes, so the size becomes 2147483656, above 2147483647, the largest
  // offset that fits in 32 signed bits. The shift is done in off_t because 1 << 31 does not fit in
  // a 32-bit int. The added range normally takes no disk space, and an ASSERT stops the test where
  // the file system refuses the size.
  ASSERT_EQ(::truncate(p.c_str(), (off_t{1} << 31) + 8), 0);
  const RunResult r = runMirelight({"-f", p});
  EXPECT_EQ(r.ending.exitStatus, 1);
  EXPECT_EQ(r.out, RED "ERROR" RESET " a\n");
  // The one good line is printed and counted before the error. The zeros hold no line feed, so the
  // length limit is met soon after it and the rest of the 2 GiB need not be read.
  EXPECT_EQ(r.err, summary(1, 1, 0) + kTooLong);
}

TEST(CliFileTest, VersionToFileGetsExactlyTheBanner) {
  TempDir dir;
  // Only a name so far; the open below creates the file, and the child fills it.
  const std::string p = dir.path() + "/banner.txt";
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildSetup setup;
  // Sends the child's standard output straight into the file, so the banner is looked for there
  // and r.out is left unchecked.
  setup.stdoutFd = fd;
  const RunResult r = runMirelight({"--version"}, "", setup);
  ::close(fd);
  // Opened afresh so that reading starts at the first byte: a descriptor handed to a child shares
  // its position with it and would stand behind the banner. Binary mode keeps the bytes as
  // written.
  std::ifstream in(p, std::ios::binary);
  // Reads to the end of the file; the empty braces stand for the end iterator.
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(r.ending.exitStatus, 0);
  // Compares the whole file, so a byte too many fails just as a missing one does. It is the same
  // text that the row VersionShort expects, so the banner must not depend on where standard output
  // goes.
  EXPECT_EQ(written, kBanner);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace mirelight::testing
