#include "main/run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "json/value.h"
#include "lines/process_line.h"
#include "lines/workspace.h"
#include "main/io.h"
#include "main/line_scanner.h"
#include "main/options.h"
#include "main/os_error.h"
#include "main/version.h"
#include "pattern/pattern.h"
#include "text/cpu.h"
#include "text/quote.h"

namespace mirelight {
namespace {

constexpr std::string_view kStdinName = "/dev/stdin";
constexpr std::string_view kStdoutName = "/dev/stdout";

// A run of the longest lines keeps its largest buffer, the JSON tree's
// nodes, from one line to the next rather than freeing it after each.
static_assert((kMaxLineSize + 2) * sizeof(JSONValue::Node) <=
              LineWorkspace::kKeptSize);

// A closed standard stream becomes the null device, so that no file the
// program opens takes its number and reads or writes go nowhere.
void ensureStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
}

// A broken pipe must end the process even when SIGPIPE was inherited as
// ignored or blocked; SIGINT must reach the handler once it is installed.
void resetInheritedSignals() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// The one-slot interrupt queue: the handler puts one byte into the pipe the
// first time and drops later interrupts, never waiting.
int interruptPipe[2] = {-1, -1};
std::atomic<bool> interruptQueued{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onInterrupt(int) {
  if (!interruptQueued.exchange(true)) {
    const int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(interruptPipe[1], "i", 1);
    errno = saved;
  }
}

void registerInterrupt() {
  if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;
  }
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

void printSummary(const LineCounters& counters) {
  std::string line = "Processed: ";
  line.append(std::to_string(counters.processedCount.load()));
  line.append(" lines | Matched: ");
  line.append(std::to_string(counters.matchedCount.load()));
  line.append(" | Filtered: ");
  line.append(std::to_string(counters.filteredCount.load()));
  line.push_back('\n');
  writeAll(STDERR_FILENO, line);
}

// Reads, processes and writes lines until the input ends, reading fails or a
// write to standard output fails; `writeError` gets the error number of that
// write, else stays 0. With `wholeReads` (a filter with required literals),
// the lines that a read brings after its first are searched at once
// (processLines); every other line goes through processLine alone.
void readerTask(LineScanner& scanner, const Pattern* filter, bool json,
                bool wholeReads, LineCounters& counters, int& writeError,
                int doneFd) {
  // A descriptor table of its own: while two threads share one, every read
  // and write takes and drops a reference on its file. The main flow keeps
  // its copy for the summary, the wait and closing the input; on failure the
  // table stays shared, which is only slower. Side by side against the same
  // build without it (release, 15-core AMD EPYC, output to /dev/zero,
  // medians of 15 pairs): 0.88x the CPU time on the plain corpus, 0.94x on
  // the json corpus with -j, the difference all in system time.
  ::unshare(CLONE_FILES);
  // Every line's storage, kept from line to line and trimmed after each.
  LineWorkspace workspace;
  // Writes what the last line showed, if anything. A failed write (a full
  // disk, say) ends the run: the line stays counted, and nothing after it is
  // read.
  auto written = [&] {
    if (!workspace.shown().empty()) {
      writeError = writeAll(STDOUT_FILENO, workspace.shown());
    }
    workspace.finishLine();
    return writeError == 0;
  };
  // Each line alone; the loop of every run without such a filter, kept as
  // short as it was before the search of whole reads.
  if (!wholeReads) {
    while (scanner.next()) {
      if (processLine(scanner.line(), filter, json, counters, workspace)) {
        writeError = writeAll(STDOUT_FILENO, workspace.shown());
        if (writeError != 0) {
          break;
        }
      }
      workspace.finishLine();
    }
  } else {
    // The first line of each read alone, the others of the read at once.
    bool failed = false;
    while (!failed && scanner.next()) {
      processLine(scanner.line(), filter, json, counters, workspace);
      failed = !written();
      for (std::string_view held = scanner.heldLines();
           !failed && !held.empty(); held = scanner.heldLines()) {
        scanner.skipHeld(
            processLines(held, *filter, json, counters, workspace));
        failed = !written();
      }
    }
  }
  [[maybe_unused]] ssize_t n = ::write(doneFd, "d", 1);
}

enum class Ending { kDone, kInterrupt };

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer can hold back a signal that arrives just as poll begins
// until the thread's next intercepted call; waking now and then lets it in.
constexpr int kWaitTimeoutMs = 100;
#else
constexpr int kWaitTimeoutMs = -1;
#endif

// Waits for the end of input or an interrupt; when both are there, one of
// the two is taken at random.
Ending waitForEnding(int doneFd) {
  pollfd fds[2] = {{doneFd, POLLIN, 0}, {interruptPipe[0], POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, kWaitTimeoutMs);
    if (n < 0) {
      continue;  // EINTR: the interrupt shows in the pipe
    }
    const bool done = fds[0].revents != 0;
    const bool interrupted = fds[1].revents != 0;
    if (done && interrupted) {
      return ::arc4random_uniform(2) == 0 ? Ending::kDone : Ending::kInterrupt;
    }
    if (done) {
      return Ending::kDone;
    }
    if (interrupted) {
      return Ending::kInterrupt;
    }
  }
}

void reportWriteError(int err) {
  writeAll(STDERR_FILENO, "Error writing output: " +
                              osErrorText("write", kStdoutName, err) + "\n");
}

// A log file may pass 2 GiB. On a 32-bit system only the 64-bit file
// interface opens it (open without it fails with EOVERFLOW), which the build
// selects with _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64");

int openInput(const std::string& path, int& fd) {
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? errno : 0;
}

#if MIRELIGHT_CHECKED
// In the checked build (the test, sanitizer and fuzz presets) the variable
// MIRELIGHT_IMPLEMENTATION, when set, names the implementation of the fast
// paths to force: "portable", "sse2" or "avx2" (text/cpu.h). The test build
// runs the end-to-end tests once under each name. A name that is unknown, or
// that this build or processor cannot run, ends the run before it reads
// anything, so that a test never passes under a form it did not name.
// Release builds ignore the variable.
constexpr const char* kImplementationVariable = "MIRELIGHT_IMPLEMENTATION";

// Forces the implementation the variable names. Returns the error message
// when it cannot, and the empty text when it did or the variable is unset.
std::string forceImplementationFromEnvironment() {
  const char* const value = std::getenv(kImplementationVariable);
  if (value == nullptr) {
    return {};
  }
  const std::string setting =
      std::string(kImplementationVariable) + "=" + quoteText(value);
  const std::optional<Implementation> impl = implementationByName(value);
  if (!impl) {
    std::string names;
    for (const Implementation known : kAllImplementations) {
      names.append(names.empty() ? "" : ", ").append(implementationName(known));
    }
    return "Error choosing implementation: " + setting + " is none of " + names;
  }
  if (!forceImplementation(*impl)) {
    return "Error choosing implementation: " + setting +
           " does not run on this processor";
  }
  return {};
}

// In the checked build the variable MIRELIGHT_SEARCH, when set, picks how a
// filter is searched: "per-line", processLine on each line, which every
// filter can take, or "whole-read", the lines of a read searched at once,
// which only a filter with required literals takes (the others stay per
// line). The test build runs the end-to-end tests under both. Any other
// value ends the run before it reads anything.
constexpr const char* kSearchVariable = "MIRELIGHT_SEARCH";

// Turns `wholeReads` off when the variable says "per-line". Returns the
// error message for a value it does not know, else the empty text.
std::string chooseSearchFromEnvironment(bool& wholeReads) {
  const char* const value = std::getenv(kSearchVariable);
  if (value == nullptr || std::string_view(value) == "whole-read") {
    return {};
  }
  if (std::string_view(value) == "per-line") {
    wholeReads = false;
    return {};
  }
  return "Error choosing search: " + std::string(kSearchVariable) + "=" +
         quoteText(value) + " is none of per-line, whole-read";
}
#endif

}  // namespace

int runMain(int argc, char** argv) {
  ensureStandardStreams();
  resetInheritedSignals();
#if MIRELIGHT_CHECKED
  if (const std::string error = forceImplementationFromEnvironment();
      !error.empty()) {
    writeAll(STDERR_FILENO, error + "\n");
    return kExitBadUsage;
  }
#endif
  const std::string_view invocationName = argc > 0 ? argv[0] : "mirelight";

  const CommandLine cmd = parseCommandLine(argc, argv);
  if (cmd.outcome == CommandLine::Outcome::kHelp) {
    writeAll(STDERR_FILENO, usageListing(invocationName));
    return kExitOk;
  }
  if (cmd.outcome == CommandLine::Outcome::kBadUsage) {
    writeAll(STDERR_FILENO, cmd.error + "\n" + usageListing(invocationName));
    return kExitBadUsage;
  }
  const RunOptions& options = cmd.options;
  if (options.version) {
    if (const int err = writeAll(STDOUT_FILENO, versionBanner()); err != 0) {
      reportWriteError(err);
      return kExitFailure;
    }
    return kExitOk;
  }

  std::optional<Pattern> filter;
  if (!options.filter.empty()) {
    CompiledFilter compiled = compileFilter(options.filter, options.ignoreCase);
    if (!compiled.pattern) {
      writeAll(STDERR_FILENO, compiled.error + "\n");
      return kExitBadUsage;
    }
    filter = std::move(compiled.pattern);
  }

  int inputFd = STDIN_FILENO;
  const bool fileOpened = !options.file.empty();
  if (fileOpened) {
    if (const int err = openInput(options.file, inputFd); err != 0) {
      writeAll(STDERR_FILENO,
               "Error opening file: " + osErrorText("open", options.file, err) +
                   "\n");
      return kExitFailure;
    }
  }
  const std::string_view inputName =
      fileOpened ? std::string_view(options.file) : kStdinName;

  bool wholeReads = filter && filter->hasRequiredLiterals();
#if MIRELIGHT_CHECKED
  if (const std::string error = chooseSearchFromEnvironment(wholeReads);
      !error.empty()) {
    writeAll(STDERR_FILENO, error + "\n");
    return kExitBadUsage;
  }
#endif

  registerInterrupt();
  LineScanner scanner(inputFd);
  int donePipe[2];
  if (::pipe2(donePipe, O_CLOEXEC) != 0) {
    writeAll(STDERR_FILENO,
             "Error starting reader: " + errnoDescription(errno) + "\n");
    return kExitFailure;
  }
  LineCounters counters;

  // The reader runs with SIGINT blocked, so the handler always runs on the
  // main thread and never interrupts a read or write of the reader.
  sigset_t interruptOnly, previous;
  sigemptyset(&interruptOnly);
  sigaddset(&interruptOnly, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &interruptOnly, &previous);
  int writeError = 0;
  std::thread reader(readerTask, std::ref(scanner), filter ? &*filter : nullptr,
                     options.json, wholeReads, std::ref(counters),
                     std::ref(writeError), donePipe[1]);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  if (waitForEnding(donePipe[0]) == Ending::kInterrupt) {
    printSummary(counters);
    // The reader may still sit in a read: end without waiting for it.
    ::_exit(kExitOk);
  }
  reader.join();
  if (!options.quiet) {
    printSummary(counters);
  }
  // A read failure comes first in time when the write of the last line it
  // delivered fails as well.
  if (const std::string error = scanner.errorText(inputName); !error.empty()) {
    writeAll(STDERR_FILENO, "Error reading input: " + error + "\n");
    return kExitFailure;
  }
  if (writeError != 0) {
    reportWriteError(writeError);
    return kExitFailure;
  }
  if (fileOpened) {
    ::close(inputFd);
  }
  return kExitOk;
}

}  // namespace mirelight
