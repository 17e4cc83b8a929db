// The command line: RunOptions, parseCommandLine and the usage listing.
#ifndef MIRELIGHT_MAIN_OPTIONS_H_
#define MIRELIGHT_MAIN_OPTIONS_H_

#include <string>
#include <string_view>

namespace mirelight {

// The parsed options; booleans off and texts empty by default.
struct RunOptions {
  bool version = false;
  std::string file;    // empty: standard input
  std::string filter;  // empty: no filter
  bool ignoreCase = false;
  bool noFollow = false;  // accepted and never consulted
  bool json = false;
  bool quiet = false;
};

// What the command line asks for.
struct CommandLine {
  enum class Outcome { kRun, kHelp, kBadUsage };
  Outcome outcome = Outcome::kRun;
  RunOptions options;
  // For kBadUsage: the message line, without its line feed.
  std::string error;
};

// Parses argv[1..argc-1]. Parsing stops at the first positional argument
// (one shorter than two characters or not starting with "-") or after "--";
// what follows is ignored. The last occurrence of an option wins.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The 24-line usage listing, headed "Usage of <invocationName>:".
std::string usageListing(std::string_view invocationName);

}  // namespace mirelight

#endif  // MIRELIGHT_MAIN_OPTIONS_H_
