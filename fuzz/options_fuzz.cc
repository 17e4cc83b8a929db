// Fuzzes the option parser on random argument vectors: the input split at NUL
// bytes is argv, argv[0] first. Every outcome must be run (a banner when the
// version option ends up on), help or a parse error with one of the four
// messages, and must agree with a plain model of the parsing rules: the same
// outcome, the same options, the same message. A quoted boolean value must be
// printable ASCII or valid UTF-8 and read back as the value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "main/options.h"

namespace {

using mirelight::CommandLine;
using mirelight::RunOptions;
using Outcome = CommandLine::Outcome;

// Aborting makes the fuzzing engine record the current input as a crash, with the message on
// stderr to tell which check stopped it.
[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "options_fuzz: %s\n", what);
  abort();
}

// Null means the name is no boolean option, so model() goes on to try the text options and then
// help. The pointer leads into the caller's `o`, so writing through it sets the option itself.
bool* boolField(RunOptions& o, std::string_view name) {
  if (name == "version" || name == "V") {
    return &o.version;
  }
  if (name == "ignore-case" || name == "i") {
    return &o.ignoreCase;
  }
  if (name == "no-follow" || name == "n") {
    return &o.noFollow;
  }
  if (name == "json" || name == "j") {
    return &o.json;
  }
  if (name == "quiet" || name == "q") {
    return &o.quiet;
  }
  return nullptr;
}

std::string* textField(RunOptions& o, std::string_view name) {
  if (name == "file" || name == "f") {
    return &o.file;
  }
  if (name == "filter" || name == "F") {
    return &o.filter;
  }
  return nullptr;
}

// What the parser must make of argv; the boolean-value message is checked
// apart, so `error` holds only its value there.
struct Model {
  Outcome outcome = Outcome::kRun;
  RunOptions options;
  std::string error;
  // Set only for a boolean option with an unreadable value. `error` then holds the raw value and
  // `badName` the name as typed without dashes: "--j=maybe" gives "maybe" and "j".
  bool badBoolean = false;
  std::string badName;
};

Model model(const std::vector<std::string>& argv) {
  Model m;
  for (size_t i = 1; i < argv.size();) {
    const std::string& arg = argv[i];
    // The first argument that is empty, a lone "-" or has no leading dash ends the options, and
    // nothing after it is read.
    if (arg.size() < 2 || arg[0] != '-') {
      break;
    }
    // Stepping on before the argument is examined leaves `i` at the next one, which is where a
    // text option looks for its value.
    ++i;
    if (arg == "--") {
      break;
    }
    // One dash or two mean the same. The name cannot be empty here, since "-" and "--" have
    // already left the loop, so reading name[0] is in range.
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name[0] == '-' || name[0] == '=') {
      m.outcome = Outcome::kBadUsage;
      m.error = "bad flag syntax: " + arg;
      return m;
    }
    // Only the first '=' splits, so "--filter=a=b" sets the filter to "a=b". "-f=" has a value,
    // the empty one, and does not take the next argument.
    const size_t eq = name.find('=');
    const bool hasValue = eq != std::string::npos;
    std::string value = hasValue ? name.substr(eq + 1) : "";
    if (hasValue) {
      name.resize(eq);
    }
    if (bool* b = boolField(m.options, name)) {
      static const std::vector<std::string> on = {"1",    "t",    "T",
                                                  "TRUE", "true", "True"};
      static const std::vector<std::string> off = {"0",     "f",     "F",
                                                   "FALSE", "false", "False"};
      // A boolean never takes the next argument as its value: "-j false" turns json on, and then
      // "false" ends the options.
      if (!hasValue) {
        *b = true;
      } else if (std::find(on.begin(), on.end(), value) != on.end()) {
        *b = true;
      } else if (std::find(off.begin(), off.end(), value) != off.end()) {
        *b = false;
      } else {
        m.outcome = Outcome::kBadUsage;
        m.badBoolean = true;
        m.error = value;
        m.badName = name;
        return m;
      }
    } else if (std::string* t = textField(m.options, name)) {
      if (!hasValue) {
        // `i` is already past the option, so reaching the end means that no value follows.
        if (i == argv.size()) {
          m.outcome = Outcome::kBadUsage;
          m.error = "flag needs an argument: -" + name;
          return m;
        }
        // The next argument is taken whatever it looks like: "-f --json" sets the file to "--json"
        // and leaves json off.
        value = argv[i++];
      }
      *t = value;
    } else if (name == "help" || name == "h") {
      // Help ends the parse at once and ignores a value, so "-h -x" is help, while "-x -h" fails
      // on the unknown x first.
      m.outcome = Outcome::kHelp;
      return m;
    } else {
      m.outcome = Outcome::kBadUsage;
      m.error = "flag provided but not defined: -" + name;
      return m;
    }
  }
  return m;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
  // The cast keeps bytes from 0x80 up from comparing as negative where char is signed. `i` must be
  // below s.size(), because b(0) is read unchecked.
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const size_t left = s.size() - i;
  const auto cont = [&](size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (b(0) < 0x80) {
    return 1;
  }
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. They reach
  // the final return 0, as does a stray continuation byte.
  if (b(0) >= 0xC2 && b(0) <= 0xDF) {
    return cont(1) ? 2 : 0;
  }
  if (b(0) >= 0xE0 && b(0) <= 0xEF) {
    if (!cont(1) || !cont(2)) {
      return 0;
    }
    if (b(0) == 0xE0 && b(1) < 0xA0) {
      return 0;  // overlong
    }
    if (b(0) == 0xED && b(1) >= 0xA0) {
      return 0;  // surrogate
    }
    return 3;
  }
  if (b(0) >= 0xF0 && b(0) <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) {
      return 0;
    }
    if (b(0) == 0xF0 && b(1) < 0x90) {
      return 0;
    }
    // 0xF4 followed by 0x90 or more would lie above U+10FFFF, the last code point.
    if (b(0) == 0xF4 && b(1) >= 0x90) {
      return 0;
    }
    return 4;
  }
  return 0;
}

// Each branch puts the high bits in the lead byte and six bits in each byte after it. U+20AC takes
// the third branch and becomes E2 82 AC.
void appendUtf8(uint32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads back a double-quoted value; fails on anything a quoted value must
// not hold: a raw control byte, DEL, malformed UTF-8, an unknown escape.
std::string unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') {
    fail("not quoted");
  }
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (size_t i = 0; i < q.size();) {
    const uint8_t c = static_cast<uint8_t>(q[i]);
    if (c < 0x20 || c == 0x7F || c == '"') {
      fail("raw byte in quoted value");
    }
    if (c != '\\') {
      const size_t n = utf8Length(q, i);
      if (n == 0) {
        fail("malformed UTF-8 in quoted value");
      }
      out.append(q.substr(i, n));
      i += n;
      continue;
    }
    if (i + 1 >= q.size()) {
      fail("lone backslash in quoted value");
    }
    const char e = q[i + 1];
    i += 2;
    // Pairs of escape letter and the byte it stands for. Only a hit at an even index is a letter;
    // a raw control byte after the backslash would be found at an odd index and is refused below.
    const std::string_view simple = "\"\"\\\\a\ab\bf\fn\nr\rt\tv\v";
    if (const size_t k = simple.find(e);
        k != std::string_view::npos && k % 2 == 0) {
      out.push_back(simple[k + 1]);
      continue;
    }
    const size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits == 0 || i + digits > q.size()) {
      fail("bad escape in quoted value");
    }
    // Eight hex digits, the most an escape has, just fill the 32 bits.
    uint32_t v = 0;
    for (size_t k = 0; k < digits; ++k) {
      const char h = q[i + k];
      if (h >= '0' && h <= '9') {
        v = v * 16 + (h - '0');
      } else if (h >= 'a' && h <= 'f') {
        v = v * 16 + (h - 'a' + 10);
      } else {
        fail("hex digit not lower case in quoted value");
      }
    }
    i += digits;
    if (e == 'x') {
      out.push_back(static_cast<char>(v));
    } else {
      appendUtf8(v, out);
    }
  }
  return out;
}

// Compares field by field, so an option added to RunOptions goes unchecked until it is listed here
// and in the model's lookups.
bool sameOptions(const RunOptions& a, const RunOptions& b) {
  return a.version == b.version && a.file == b.file && a.filter == b.filter &&
         a.ignoreCase == b.ignoreCase && a.noFollow == b.noFollow &&
         a.json == b.json && a.quiet == b.quiet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::string> args;
  if (!in.empty()) {
    for (size_t start = 0;;) {
      const size_t nul = in.find('\0', start);
      // At the last piece `nul` is npos, and substr cuts the huge length down to what is left. A
      // NUL at the very end therefore adds one empty last argument.
      args.emplace_back(in.substr(start, nul - start));
      if (nul == std::string_view::npos) {
        break;
      }
      start = nul + 1;
    }
  }
  // The pointers lead into the strings of `args`, which must not change from here on.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  const CommandLine got =
      mirelight::parseCommandLine(static_cast<int>(args.size()), argv.data());
  const Model want = model(args);
  if (got.outcome != want.outcome) {
    fail("outcome differs from the model");
  }

  switch (got.outcome) {
    case Outcome::kRun:
      // The banner is decided by options.version; a run reads the rest.
      if (!sameOptions(got.options, want.options)) {
        fail("options differ");
      }
      if (!got.error.empty()) {
        fail("error text on a run");
      }
      break;
    // Options set before the help flag are not compared.
    case Outcome::kHelp:
      break;
    case Outcome::kBadUsage:
      if (!want.badBoolean) {
        if (got.error != want.error) {
          fail("message differs");
        }
        break;
      }
      {
        const std::string head = "invalid boolean value ";
        const std::string tail = " for -" + want.badName + ": parse error";
        const std::string& e = got.error;
        // The size test comes first so that head and tail cannot overlap and the subtractions
        // below cannot wrap around. A fitting message is: invalid boolean value "maybe" for -json:
        // parse error.
        if (e.size() < head.size() + tail.size() || e.rfind(head, 0) != 0 ||
            e.compare(e.size() - tail.size(), tail.size(), tail) != 0) {
          fail("boolean message has the wrong frame");
        }
        const std::string quoted =
            e.substr(head.size(), e.size() - head.size() - tail.size());
        if (unquote(quoted) != want.error) {
          fail("quoted value reads back wrong");
        }
      }
      break;
  }

  if (got.outcome != Outcome::kRun) {
    // Help and parse errors show the usage listing headed by argv[0].
    const std::string name = args.empty() ? "mirelight" : args[0];
    const std::string listing = mirelight::usageListing(name);
    // The listing without its header line, built once with a name that holds no line feed, so the
    // first line feed is the header's end. A fuzzed argv[0] may hold line feeds, which is why the
    // whole listing is compared instead of being cut.
    static const std::string body = [] {
      const std::string l = mirelight::usageListing("x");
      return l.substr(l.find('\n') + 1);
    }();
    if (listing != "Usage of " + name + ":\n" + body) {
      fail("usage header");
    }
    if (std::count(body.begin(), body.end(), '\n') != 23) {
      fail("usage lines");
    }
  }
  return 0;
}
