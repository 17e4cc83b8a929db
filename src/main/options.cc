/*
 * Turns the command line into RunOptions and builds the usage listing, both from the one table
 * kOptions. Each entry ties a name to a field through a member pointer, so a long name and its
 * shorthand write the same field. parseCommandLine walks the arguments in order, looks each name
 * up with findOption and stores the value through the entry found. The first bad argument ends the
 * walk with a new result from badUsage, which carries none of the options read so far.
 */
#include "main/options.h"

#include <algorithm>
#include <array>
#include <optional>

#include "text/quote.h"

namespace mirelight {
namespace {

// One registered name: a boolean option points at a bool, a text option at
// a string of RunOptions.
struct OptionEntry {
  std::string_view name;
  std::string_view usage;
  // Each entry sets one of the two pointers and leaves the other null; the parser and the listing
  // tell the kinds apart by that.
  bool RunOptions::*boolField;
  std::string RunOptions::*textField;
};

// Sorted by name in byte order, as the usage listing shows them.
constexpr std::array<OptionEntry, 14> kOptions = {{
    {"F", "Only show lines matching regex (shorthand)", nullptr,
     &RunOptions::filter},
    {"V", "Print version info and exit (shorthand)", &RunOptions::version,
     nullptr},
    {"f", "Read from file instead of stdin (shorthand)", nullptr,
     &RunOptions::file},
    {"file", "Read from file instead of stdin", nullptr, &RunOptions::file},
    {"filter", "Only show lines matching regex", nullptr, &RunOptions::filter},
    {"i", "Case-insensitive filter (shorthand)", &RunOptions::ignoreCase,
     nullptr},
    {"ignore-case", "Case-insensitive filter", &RunOptions::ignoreCase,
     nullptr},
    {"j", "Try to parse each line as JSON and pretty-print (shorthand)",
     &RunOptions::json, nullptr},
    {"json", "Try to parse each line as JSON and pretty-print",
     &RunOptions::json, nullptr},
    {"n", "Read all input and exit (shorthand)", &RunOptions::noFollow,
     nullptr},
    {"no-follow", "Read all input and exit (no follow mode)",
     &RunOptions::noFollow, nullptr},
    {"q", "Only show matching lines, no status (shorthand)", &RunOptions::quiet,
     nullptr},
    {"quiet", "Only show matching lines, no status", &RunOptions::quiet,
     nullptr},
    {"version", "Print version info and exit", &RunOptions::version, nullptr},
}};

// Names match whole and by case: "f" and "F" are different options, and a prefix such as "filt"
// finds nothing.
const OptionEntry* findOption(std::string_view name) {
  const auto it =
      std::find_if(kOptions.begin(), kOptions.end(),
                   [name](const OptionEntry& e) { return e.name == name; });
  return it == kOptions.end() ? nullptr : &*it;
}

// The twelve words a boolean option takes after "=".
std::optional<bool> parseBoolWord(std::string_view word) {
  for (std::string_view on : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (word == on) {
      return true;
    }
  }
  for (std::string_view off : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (word == off) {
      return false;
    }
  }
  // The match is exact, so "tRUE" is refused, and so is the empty word that "-json=" gives.
  return std::nullopt;
}

CommandLine badUsage(std::string error) {
  CommandLine result;
  result.outcome = CommandLine::Outcome::kBadUsage;
  result.error = std::move(error);
  return result;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  RunOptions& options = result.options;
  int i = 1;
  while (i < argc) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      break;
    }
    size_t dashes = 1;
    // One dash or two mean the same: "-json" and "--json" both leave the name "json".
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {
        ++i;
        break;
      }
    }
    std::string_view name = arg.substr(dashes);
    // A third dash or a missing name is refused here, as in "---json" or "-=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return badUsage("bad flag syntax: " + std::string(arg));
    }
    ++i;
    bool hasValue = false;
    std::string_view value;
    // Split at the first "=", so "-filter=a=b" gives the value "a=b". hasValue keeps "-filter=",
    // an empty value, apart from "-filter", which takes the next argument.
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      hasValue = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionEntry* entry = findOption(name);
    if (entry == nullptr) {
      // Checked only after the table has no such name, so help is not in the listing. It returns
      // at once, and later arguments are not looked at, bad ones included.
      if (name == "help" || name == "h") {
        result.outcome = CommandLine::Outcome::kHelp;
        return result;
      }
      return badUsage("flag provided but not defined: -" + std::string(name));
    }
    if (entry->boolField != nullptr) {
      // A boolean option takes a value only after "=". In "-json false" the option turns on, and
      // "false" is then a positional argument that ends parsing.
      bool on = true;
      if (hasValue) {
        const std::optional<bool> word = parseBoolWord(value);
        if (!word) {
          return badUsage("invalid boolean value " + quoteText(value) +
                          " for -" + std::string(name) + ": parse error");
        }
        on = *word;
      }
      options.*(entry->boolField) = on;
      continue;
    }
    if (!hasValue) {
      if (i >= argc) {
        return badUsage("flag needs an argument: -" + std::string(name));
      }
      // The next argument is taken whatever it looks like: "-filter -json" filters for the text
      // "-json" and leaves the json option off. Stepping i past it keeps it from being parsed as
      // an option.
      value = argv[i];
      ++i;
    }
    options.*(entry->textField) = std::string(value);
  }
  return result;
}

std::string usageListing(std::string_view invocationName) {
  std::string listing = "Usage of ";
  listing.append(invocationName);
  listing.append(":\n");
  for (const OptionEntry& entry : kOptions) {
    std::string head = "  -";
    head.append(entry.name);
    if (entry.textField != nullptr) {
      head.append(" string");
    }
    // For example, "  -V" is 4 characters and its usage follows on the same line, while "  -F
    // string" is 11 and its usage goes on the next.
    listing.append(head);
    // One-letter boolean options fit before the tab stop.
    listing.append(head.size() <= 4 ? "\t" : "\n    \t");
    listing.append(entry.usage);
    listing.push_back('\n');
  }
  return listing;
}

}  // namespace mirelight
