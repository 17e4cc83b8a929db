// End-to-end fault injection: interrupts at random moments, broken and full
// standard error, slow and stopped writers, files that grow, shrink or vanish
// while they are read, FIFOs, and inputs that fail in the middle.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/end_to_end.h"

namespace mirelight::testing {
namespace {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""us;

struct Counts {
  long processed = -1, matched = -1, filtered = -1;
};

// The three counts when `err` is exactly one summary line, else all -1.
Counts parseSummary(const std::string& err) {
  long processed, matched, filtered;
  Counts c;
  if (std::sscanf(err.c_str(),
                  "Processed: %ld lines | Matched: %ld | Filtered: %ld",
                  &processed, &matched, &filtered) == 3 &&
      err == summary(processed, matched, filtered)) {
    c = {processed, matched, filtered};
  }
  return c;
}

// Numbered lines; with the filter "[02468]$" the even ones pass.
std::string numberedLines(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) {
    s += "line " + std::to_string(i) + "\n";
  }
  return s;
}

std::string evenLines(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) {
    if (i % 2 == 0) {
      s += "line " + std::to_string(i) + "\n";
    }
  }
  return s;
}

// `out` holds the lines of `content` from its start, each with its line
// feed; the last of them may be cut short, when the input ended inside it.
::testing::AssertionResult linesFromStartOf(const std::string& out,
                                            const std::string& content) {
  if (out.empty()) {
    return ::testing::AssertionSuccess();
  }
  if (out.back() != '\n') {
    return ::testing::AssertionFailure() << "no line feed at the end";
  }
  const size_t prev = out.rfind('\n', out.size() - 2);
  const size_t last = prev == std::string::npos ? 0 : prev + 1;
  if (content.compare(0, last, out, 0, last) != 0) {
    return ::testing::AssertionFailure() << "lines before the last differ";
  }
  const std::string lastLine = out.substr(last, out.size() - 1 - last);
  const size_t end = content.find('\n', last);
  if (content.compare(last, lastLine.size(), lastLine) != 0 ||
      lastLine.size() > end - last) {
    return ::testing::AssertionFailure()
           << "last line \"" << lastLine << "\" is no part of its line";
  }
  return ::testing::AssertionSuccess();
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1;
}

std::string readToEnd(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) {
      s.append(buf, static_cast<size_t>(n));
    }
  }
  return s;
}

// Interrupts at random moments while lines keep coming: one summary, status
// 0, counts within what was sent, and the output a prefix of what the full
// input would give (the reader stops wherever it is, even inside a write).
TEST(FaultTest, InterruptAtRandomMomentsWhileStreaming) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Child child({"-q", "-F", "[02468]$"});
    ASSERT_TRUE(child.write("line 0\n"));
    ASSERT_TRUE(child.waitForStdout("line 0\n"));  // the handler is in place
    const int batches = std::uniform_int_distribution<int>(0, 40)(rng);
    const int interrupts = std::uniform_int_distribution<int>(1, 3)(rng);
    int sent = 1;
    for (int b = 0; b < batches; ++b, sent += 100) {
      child.write(numberedLines(sent, sent + 100));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int>(0, 2000)(rng)));
    for (int i = 0; i < interrupts; ++i) {
      child.signal(SIGINT);
    }
    // More input after the interrupt is not read, or breaks the pipe.
    for (int b = 0; b < 5 && child.write(numberedLines(sent, sent + 100));
         ++b) {
      sent += 100;
    }
    // The input stays open until the summary is out: the end of input must
    // not compete with the interrupt here.
    EXPECT_TRUE(child.waitForStderr("\n"));
    const Ending ending = child.finish();
    EXPECT_EQ(ending.exitStatus, 0);
    const Counts c = parseSummary(child.err);
    EXPECT_GE(c.processed, 0) << child.err;
    EXPECT_LE(c.processed, sent);
    EXPECT_LE(c.matched, (sent + 1) / 2);
    EXPECT_LE(c.filtered, sent / 2);
    EXPECT_EQ(evenLines(0, sent).rfind(child.out, 0), 0u);
  }
}

// End of input and an interrupt at nearly the same moment: either ending is
// right, each gives status 0 and at most the one summary. With -q the two
// can be told apart (the end of input writes no summary), and the rounds go
// on until each has been seen: a run that can only ever end one way fails.
TEST(FaultTest, InterruptRacingEndOfInput) {
  std::mt19937 rng(std::random_device{}());
  int endedByInput = 0, endedByInterrupt = 0;
  for (int round = 0; round < 400; ++round) {
    if (round >= 30 && endedByInput > 0 && endedByInterrupt > 0) {
      break;
    }
    SCOPED_TRACE(round);
    const bool quiet = round % 2 == 0;
    Child child(quiet ? std::vector<std::string>{"-q"}
                      : std::vector<std::string>{});
    ASSERT_TRUE(child.write("a\nb\n"));
    ASSERT_TRUE(child.waitForStdout("a\nb\n"));
    // Either order, a few hundred microseconds apart at most.
    const auto gap = std::chrono::microseconds(rng() % 400);
    if (rng() % 2 == 0) {
      child.closeStdin();
      std::this_thread::sleep_for(gap);
      child.signal(SIGINT);
    } else {
      child.signal(SIGINT);
      std::this_thread::sleep_for(gap);
      child.closeStdin();
    }
    const Ending ending = child.finish();
    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_EQ(child.out, "a\nb\n");
    if (quiet && child.err.empty()) {
      ++endedByInput;
      continue;
    }
    endedByInterrupt += quiet;
    EXPECT_EQ(child.err, summary(2, 2, 0));
  }
  EXPECT_GT(endedByInput, 0);
  EXPECT_GT(endedByInterrupt, 0);
  RecordProperty("quietRunsEndedByInput", endedByInput);
  RecordProperty("quietRunsEndedByInterrupt", endedByInterrupt);
}

// Standard error that breaks or is full. A broken pipe ends the process by
// SIGPIPE at the first write there, inherited ignore or not; a full device
// loses the message and changes nothing else.
TEST(FaultTest, StandardErrorFaults) {
  enum Kind { kBroken, kBrokenIgnored, kFull };
  const struct {
    const char* name;
    Kind kind;
    std::vector<std::string> args;
    bool interrupt;
    int wantExit;  // -1: ended by SIGPIPE
  } cases[] = {
      {"SummaryAtEnd", kBroken, {}, false, -1},
      {"SummaryAtEndIgnored", kBrokenIgnored, {}, false, -1},
      {"SummaryOnInterrupt", kBroken, {"-q"}, true, -1},
      {"QuietWritesNothingThere", kBroken, {"-q"}, false, 0},
      {"OpenFailure", kBrokenIgnored, {"-f", "/nonexistent/x"}, false, -1},
      {"UsageError", kBroken, {"--nope"}, false, -1},
      {"FullAtEnd", kFull, {}, false, 0},
      {"FullOnInterrupt", kFull, {}, true, 0},
      {"FullWithReadError", kFull, {"-f", "/"}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildSetup setup;
    int pipeFds[2] = {-1, -1};
    if (c.kind == kFull) {
      setup.stderrFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
      ::close(pipeFds[0]);
      setup.stderrFd = pipeFds[1];
    }
    if (c.kind == kBrokenIgnored) {
      setup.inChild = [] { ::signal(SIGPIPE, SIG_IGN); };
    }
    Child child(c.args, setup);
    ::close(setup.stderrFd);
    child.write("x\n");
    if (c.interrupt) {
      ASSERT_TRUE(child.waitForStdout("x\n"));
      child.signal(SIGINT);
      // Standard input stays open: the end of input must not win.
      EXPECT_TRUE(child.waitForOutputsToEnd());
    }
    const Ending ending = child.finish();
    if (c.wantExit < 0) {
      EXPECT_EQ(ending.signal, SIGPIPE);
    } else {
      EXPECT_EQ(ending.exitStatus, c.wantExit);
    }
    if (c.args.empty() || c.args[0] == "-q") {
      EXPECT_EQ(child.out, "x\n");
    }
  }
}

// One byte per write, with pauses: every line is written as soon as its line
// feed has arrived, CR LF split across writes included.
TEST(FaultTest, OneByteAtATimeWriter) {
  const std::string input = "alpha\r\nbeta\r\r\n\ngamma\rdelta\nlast\r";
  const std::string want = "alpha\nbeta^M\n\ngamma^Mdelta\nlast\n";
  Child child({});
  size_t shown = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    ASSERT_TRUE(child.write(input.substr(i, 1)));
    std::this_thread::sleep_for(1ms);
    if (input[i] == '\n') {
      shown = want.find('\n', shown) + 1;
      ASSERT_TRUE(child.waitForStdout(want.substr(0, shown)));
      EXPECT_EQ(child.out, want.substr(0, shown));
    }
  }
  const Ending ending = child.finish();
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(child.out, want);
  EXPECT_EQ(child.err, summary(5, 5, 0));
}

// Stopping and continuing the process, and signals whose default is to be
// ignored, in the middle of a stream lose and repeat nothing.
TEST(FaultTest, StopContinueAndIgnoredSignalsLoseNothing) {
  Child child({"-q"});
  for (int b = 0; b < 30; ++b) {
    ASSERT_TRUE(child.write(numberedLines(b * 100, b * 100 + 100)));
    child.signal(SIGSTOP);
    child.signal(b % 2 ? SIGWINCH : SIGCHLD);
    std::this_thread::sleep_for(1ms);
    child.signal(SIGCONT);
  }
  const Ending ending = child.finish();
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_TRUE(child.out == numberedLines(0, 3000));
  EXPECT_EQ(child.err, "");
}

// A regular file that grows while it is read: reading ends at the end the
// file has when it gets there, so the run ends although lines keep coming.
TEST(FaultTest, GrowingFileIsReadToTheEndItHasThen) {
  TempDir dir;
  const std::string path = dir.file("grow.log", numberedLines(0, 1000));
  std::atomic<bool> stop{false};
  std::atomic<int> appended{1000};
  std::thread appender([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    for (int i = 1000; !stop && i < 200000; ++i) {
      const std::string line = numberedLines(i, i + 1);
      ASSERT_EQ(::write(fd, line.data(), line.size()),
                static_cast<ssize_t>(line.size()));
      appended = i + 1;
      std::this_thread::sleep_for(50us);
    }
    ::close(fd);
  });
  std::this_thread::sleep_for(20ms);
  Child child({"-f", path});
  const Ending ending = child.finish();
  const int appendedWhenDone = appended;
  stop = true;
  appender.join();

  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_FALSE(ending.timedOut);
  const Counts c = parseSummary(child.err);
  EXPECT_GE(c.processed, 1000);
  EXPECT_LE(c.processed, appendedWhenDone);
  EXPECT_LT(appendedWhenDone, 200000);  // it ended while lines kept coming
  EXPECT_EQ(std::count(child.out.begin(), child.out.end(), '\n'), c.processed);
  EXPECT_TRUE(linesFromStartOf(child.out, numberedLines(0, appendedWhenDone)));
}

// The input file is removed, or cut short, while the run has it open and is
// held up by a full output pipe.
TEST(FaultTest, FileRemovedOrTruncatedWhileOpen) {
  const std::string content = numberedLines(0, 200000);  // about 2 MB
  for (const char* fault : {"remove", "truncate"}) {
    SCOPED_TRACE(fault);
    TempDir dir;
    const std::string path = dir.file("in.log", content);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ChildSetup setup;
    setup.stdoutFd = out[1];
    Child child({"-q", "-f", path}, setup);
    ::close(out[1]);
    ASSERT_TRUE(waitReadable(out[0], 10000));  // opened, and writing
    std::this_thread::sleep_for(20ms);
    if (std::string(fault) == "remove") {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    } else {
      ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    }
    const std::string got = readToEnd(out[0]);
    ::close(out[0]);
    const Ending ending = child.finish();
    EXPECT_EQ(ending.exitStatus, 0);
    if (std::string(fault) == "remove") {
      EXPECT_TRUE(got == content);  // the open file outlives its name
    } else {
      // What was read before the cut.
      EXPECT_LT(got.size(), content.size());
      EXPECT_TRUE(linesFromStartOf(got, content));
    }
  }
}

// A FIFO named in the file option, written in pieces by a slow writer.
TEST(FaultTest, FifoWrittenInPieces) {
  TempDir dir;
  const std::string fifo = dir.path() + "/in";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Child child({"-F", "[02468]$", "-f", fifo});
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string input = numberedLines(0, 500);
  for (size_t i = 0; i < input.size(); i += 997) {
    const std::string piece = input.substr(i, 997);
    ASSERT_EQ(::write(writer, piece.data(), piece.size()),
              static_cast<ssize_t>(piece.size()));
    std::this_thread::sleep_for(1ms);
  }
  ::close(writer);
  const Ending ending = child.finish();
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(child.out, evenLines(0, 500));
  EXPECT_EQ(child.err, summary(500, 250, 250));
}

// The reader blocked in a write to a pipe nobody reads: an interrupt is
// still answered at once.
TEST(FaultTest, InterruptWhileBlockedOnFullOutput) {
  TempDir dir;
  const std::string path = dir.file("in.log", numberedLines(0, 200000));
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ChildSetup setup;
  setup.stdoutFd = out[1];
  Child child({"-q", "-f", path}, setup);
  ::close(out[1]);
  ASSERT_TRUE(waitReadable(out[0], 10000));
  std::this_thread::sleep_for(100ms);
  child.signal(SIGINT);
  const Ending ending = child.finish();
  ::close(out[0]);
  EXPECT_EQ(ending.exitStatus, 0);
  const Counts c = parseSummary(child.err);
  EXPECT_GT(c.processed, 0) << child.err;
  EXPECT_LT(c.processed, 200000);
}

// The input fails in the middle: the lines before the failure, the
// unfinished last one included, are shown and counted, then the error. A
// terminal whose other side is closed gives EIO.
TEST(FaultTest, ReadErrorFromClosedTerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    GTEST_SKIP() << "no pseudo-terminals here";
  }
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios raw;
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  ChildSetup setup;
  setup.stdinFd = master;
  Child child({}, setup);
  ::close(master);
  ASSERT_EQ(::write(slave, "a\nb", 3), 3);
  ASSERT_TRUE(child.waitForStdout("a\n"));
  std::this_thread::sleep_for(50ms);
  ::close(slave);
  const Ending ending = child.finish();
  EXPECT_EQ(ending.exitStatus, 1);
  EXPECT_EQ(child.out, "a\nb\n");
  EXPECT_EQ(child.err, summary(2, 2, 0) +
                           "Error reading input: read /dev/stdin: "
                           "input/output error\n");
}

// The same with a connection reset by the peer (ECONNRESET).
TEST(FaultTest, ReadErrorFromResetConnection) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len),
            0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), len), 0);
  const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(server, 0);
  ::close(listener);
  ChildSetup setup;
  setup.stdinFd = client;
  Child child({"-F", "a|b"}, setup);
  ::close(client);
  ASSERT_EQ(::write(server, "a\nc\nb", 5), 5);
  ASSERT_TRUE(child.waitForStdout("a\n"));
  std::this_thread::sleep_for(50ms);
  const linger reset{1, 0};
  ::setsockopt(server, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(server);
  const Ending ending = child.finish();
  EXPECT_EQ(ending.exitStatus, 1);
  EXPECT_EQ(child.out, "a\nb\n");
  EXPECT_EQ(child.err, summary(3, 2, 1) +
                           "Error reading input: read /dev/stdin: "
                           "connection reset by peer\n");
}

// A blocked read or write on a socket with a time limit fails with EINTR
// when the process is stopped and continued (signal(7)), SA_RESTART or not:
// the program must retry it. Standard output is a socket that the test reads
// only after each stop, so that the writes are blocked when the stop comes;
// standard input another, written only once the program has shown all it
// was sent, so that the reads are. Nothing is lost and no error is
// reported.
TEST(FaultTest, StopDuringBlockedSocketReadAndWriteIsRetried) {
  int out[2], in[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
  // Long enough never to pass; only its presence matters.
  const timeval limit{30, 0};
  ASSERT_EQ(::setsockopt(out[1], SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit),
            0);
  ASSERT_EQ(::setsockopt(in[1], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit),
            0);
  const int small = 4096;
  ::setsockopt(out[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ChildSetup setup;
  setup.stdoutFd = out[1];
  setup.stdinFd = in[1];
  Child child({"-q"}, setup);
  ::close(out[1]);
  ::close(in[1]);
  std::string got;
  char buffer[65536];
  auto readSome = [&] {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
    }
    return n > 0;
  };
  const std::string lines = numberedLines(0, 200000);
  const size_t half = lines.find('\n', lines.size() / 2) + 1;
  // Writes blocked: half of the input at once fills the output socket.
  std::thread writer([&] {
    for (size_t at = 0; at < half;) {
      const ssize_t n = ::write(in[0], lines.data() + at, half - at);
      if (n <= 0) {
        break;
      }
      at += static_cast<size_t>(n);
    }
  });
  for (int stop = 0; stop < 20; ++stop) {
    std::this_thread::sleep_for(20ms);
    child.signal(SIGSTOP);
    std::this_thread::sleep_for(5ms);
    child.signal(SIGCONT);
    ASSERT_TRUE(waitReadable(out[0], 10000));
    readSome();
  }
  // Reads blocked: the rest comes in pieces, each after a stop that finds
  // the program waiting for input.
  std::atomic<size_t> shown{got.size()};
  std::thread reader([&] {
    while (readSome()) {
      shown = got.size();
    }
  });
  writer.join();
  for (size_t at = half; at < lines.size();) {
    for (int wait = 0; shown < at && wait < 10000; ++wait) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(shown, at);
    std::this_thread::sleep_for(5ms);
    child.signal(SIGSTOP);
    std::this_thread::sleep_for(5ms);
    child.signal(SIGCONT);
    // Whole lines, so that all of them are shown before the next stop.
    const size_t end = at + 100000 >= lines.size()
                           ? lines.size()
                           : lines.find('\n', at + 100000) + 1;
    const size_t piece = end - at;
    ASSERT_EQ(::write(in[0], lines.data() + at, piece),
              static_cast<ssize_t>(piece));
    at += piece;
  }
  ::close(in[0]);
  reader.join();
  const Ending ending = child.finish();
  ::close(out[0]);
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(child.err, "");
  EXPECT_TRUE(got == lines) << got.size() << " of " << lines.size();
}

// An endless input with no line feed ends at the line limit.
TEST(FaultTest, EndlessInputWithoutLineFeed) {
  ChildSetup setup;
  setup.stdinFd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  Child child({}, setup);
  ::close(setup.stdinFd);
  const Ending ending = child.finish();
  EXPECT_EQ(ending.exitStatus, 1);
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(
      child.err,
      summary(0, 0, 0) + "Error reading input: line scanner: token too long\n");
}

}  // namespace
}  // namespace mirelight::testing
