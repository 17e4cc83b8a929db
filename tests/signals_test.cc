// End-to-end tests of interrupts, broken pipes and odd standard streams.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/end_to_end.h"

namespace mirelight::testing {
namespace {

using std::chrono_literals::operator""ms;

TEST(InterruptTest, IdleInputGivesSummaryAndStatusZeroQuietOrNot) {
  for (const char* quiet : {"-q=false", "-q"}) {
    SCOPED_TRACE(quiet);
    Child child({quiet, "-F", "a"});
    ASSERT_TRUE(child.write("a\nb\nab\n"));
    ASSERT_TRUE(child.waitForStdout("a\nab\n"));
    child.signal(SIGINT);
    ASSERT_TRUE(child.waitForStderr("\n"));
    const Ending ending = child.finish();
    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_EQ(child.out, "a\nab\n");
    EXPECT_EQ(child.err, summary(3, 2, 1));
  }
}

TEST(InterruptTest, SecondInterruptWritesNoSecondSummary) {
  Child child({});
  ASSERT_TRUE(child.write("x\n"));
  ASSERT_TRUE(child.waitForStdout("x\n"));
  child.signal(SIGINT);
  child.signal(SIGINT);
  const Ending ending = child.finish();
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(child.err, summary(1, 1, 0));
}

TEST(InterruptTest, InheritedIgnoreIsOverridden) {
  ChildSetup setup;
  setup.inChild = [] { ::signal(SIGINT, SIG_IGN); };
  Child child({}, setup);
  ASSERT_TRUE(child.write("x\n"));
  ASSERT_TRUE(child.waitForStdout("x\n"));
  child.signal(SIGINT);
  ASSERT_TRUE(child.waitForStderr("\n"));
  EXPECT_EQ(child.finish().exitStatus, 0);
  EXPECT_EQ(child.err, summary(1, 1, 0));
}

// A FIFO with no writer blocks the open: the handler is not installed yet,
// so an interrupt ends the process by the signal, unless it was ignored.
TEST(InterruptTest, DuringStartUpOnFifo) {
  TempDir dir;
  const std::string fifo = dir.path() + "/in";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    Child child({"-f", fifo});
    std::this_thread::sleep_for(200ms);
    child.signal(SIGINT);
    const Ending ending = child.finish();
    EXPECT_EQ(ending.signal, SIGINT);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err, "");
  }
  {
    ChildSetup setup;
    setup.inChild = [] { ::signal(SIGINT, SIG_IGN); };
    Child child({"-f", fifo}, setup);
    std::this_thread::sleep_for(200ms);
    child.signal(SIGINT);
    std::this_thread::sleep_for(100ms);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "late\n", 5), 5);
    ::close(writer);
    const Ending ending = child.finish();
    EXPECT_EQ(ending.exitStatus, 0);
    EXPECT_EQ(child.out, "late\n");
    EXPECT_EQ(child.err, summary(1, 1, 0));
  }
}

TEST(SignalTest, TermAndHangUpEndWithoutSummary) {
  for (int sig : {SIGTERM, SIGHUP}) {
    Child child({});
    ASSERT_TRUE(child.write("x\n"));
    ASSERT_TRUE(child.waitForStdout("x\n"));
    child.signal(sig);
    const Ending ending = child.finish();
    EXPECT_EQ(ending.signal, sig);
    EXPECT_EQ(child.err, "");
  }
}

// The reader of standard output is gone: the first write ends the process
// by SIGPIPE with no summary, also when SIGPIPE was inherited as ignored.
TEST(SignalTest, BrokenStdoutEndsBySigpipe) {
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);
    ChildSetup setup;
    setup.stdoutFd = out[1];
    if (ignored) {
      setup.inChild = [] { ::signal(SIGPIPE, SIG_IGN); };
    }
    Child child({}, setup);
    ::close(out[1]);
    child.write("x\n");
    const Ending ending = child.finish();
    EXPECT_EQ(ending.signal, SIGPIPE);
    EXPECT_EQ(child.err, "");
  }
}

TEST(StreamTest, ClosedStreamsActAsNullDevice) {
  {
    ChildSetup setup;
    setup.inChild = [] { ::close(0); };
    Child child({}, setup);
    EXPECT_EQ(child.finish().exitStatus, 0);
    EXPECT_EQ(child.err, summary(0, 0, 0));
  }
  {
    ChildSetup setup;
    setup.inChild = [] { ::close(1); };
    Child child({}, setup);
    child.write("a\nb\n");
    EXPECT_EQ(child.finish().exitStatus, 0);
    EXPECT_EQ(child.err, summary(2, 2, 0));
  }
  {
    ChildSetup setup;
    setup.inChild = [] { ::close(2); };
    Child child({"-f", "/nonexistent"}, setup);
    EXPECT_EQ(child.finish().exitStatus, 1);
    EXPECT_EQ(child.err, "");
  }
}

// A full disk ends the run at the first line whose write fails: that line
// stays counted, nothing after it is read, and the failure is reported with
// status 1. A run that writes nothing cannot fail.
TEST(StreamTest, FailedWriteEndsRunWithError) {
  const std::string kFull =
      "Error writing output: write /dev/stdout: no space left on device\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"Plain", {}, 1, summary(1, 1, 0) + kFull},
      {"Quiet", {"-q"}, 1, kFull},
      {"Json", {"-j"}, 1, summary(1, 1, 0) + kFull},
      {"AfterFilteredLines", {"-F", "b"}, 1, summary(2, 1, 1) + kFull},
      {"NothingShown", {"-F", "x"}, 0, summary(3, 0, 3)},
      {"Version", {"-V"}, 1, kFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildSetup setup;
    setup.stdoutFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(setup.stdoutFd, 0);
    Child child(c.args, setup);
    ::close(setup.stdoutFd);
    child.write("{\"a\":1}\nb\nc\n");
    const Ending ending = child.finish();
    EXPECT_EQ(ending.exitStatus, c.status);
    EXPECT_EQ(child.err, c.err);
  }
}

// Streams handed over in non-blocking mode: the reader waits for input that
// comes slowly, and a slow consumer of a full output pipe loses nothing.
TEST(StreamTest, NonBlockingStreamsLoseNothing) {
  std::string input;
  for (int i = 0; i < 20000; ++i) {
    input += "line " + std::to_string(i) + " of the non-blocking test\n";
  }
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ChildSetup setup;
  setup.stdoutFd = out[1];
  setup.inChild = [] {
    ::fcntl(0, F_SETFL, O_NONBLOCK);
    ::fcntl(1, F_SETFL, O_NONBLOCK);
  };
  Child child({"-q"}, setup);
  ::close(out[1]);
  std::string got;
  std::thread drain([&] {
    // Let the child fill the pipe and meet EAGAIN before anything is read.
    std::this_thread::sleep_for(300ms);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
      got.append(buf, n);
    }
  });
  ASSERT_TRUE(child.write(input.substr(0, 7)));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(child.write(input.substr(7)));
  const Ending ending = child.finish();
  drain.join();
  ::close(out[0]);
  EXPECT_EQ(ending.exitStatus, 0);
  EXPECT_EQ(got.size(), input.size());
  EXPECT_TRUE(got == input);
}

}  // namespace
}  // namespace mirelight::testing
