// Support of the end-to-end tests: the built mirelight binary as a child
// process (arguments, bytes on standard input, signals, and the exact
// standard output, standard error and exit status), scratch directories and
// the texts the tests expect.
#ifndef MIRELIGHT_TESTS_SUPPORT_END_TO_END_H_
#define MIRELIGHT_TESTS_SUPPORT_END_TO_END_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/colors.h"
#include "text/cpu.h"

namespace mirelight::testing {

// The summary line for these counts.
inline std::string summary(long processed, long matched, long filtered) {
  return "Processed: " + std::to_string(processed) +
         " lines | Matched: " + std::to_string(matched) +
         " | Filtered: " + std::to_string(filtered) + "\n";
}

// The tests write into pipes whose reader may be gone: such a write must
// fail with EPIPE, not end the test program.
inline const bool kTestIgnoresSigpipe = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The test build runs these tests once for each implementation of the fast
// paths, with MIRELIGHT_IMPLEMENTATION naming it in the environment that
// every child inherits; the checked program forces it. When this machine
// cannot run the one named, the program would refuse to start: every test of
// that run is skipped instead.
class ImplementationOfTheRun : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* const name = std::getenv("MIRELIGHT_IMPLEMENTATION");
    if (name == nullptr) {
      return;
    }
    const std::optional<Implementation> impl = implementationByName(name);
    ASSERT_TRUE(impl.has_value()) << "MIRELIGHT_IMPLEMENTATION=" << name;
    if (!supportsImplementation(*impl)) {
      GTEST_SKIP() << "this machine cannot run " << name;
    }
  }
};

inline ::testing::Environment* const kImplementationOfTheRun =
    ::testing::AddGlobalTestEnvironment(new ImplementationOfTheRun);

// How a child ended: its exit status, or the signal that ended it.
struct Ending {
  int exitStatus = -1;  // -1 when a signal ended it
  int signal = 0;
  bool timedOut = false;
};

struct ChildSetup {
  // Runs in the child after the standard streams are in place and before
  // exec: close a stream, set a signal disposition, change O_NONBLOCK...
  std::function<void()> inChild;
  // When >= 0, these descriptors become the child's standard input, output
  // or error instead of a pipe to the test.
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  // "NAME=value" entries that the child's environment gets in place of the
  // test's own NAME, if any.
  std::vector<std::string> environment;
};

// A running mirelight with pipes on its standard streams.
class Child {
 public:
  // `args` are the arguments after argv[0], which is "mirelight".
  explicit Child(const std::vector<std::string>& args, ChildSetup setup = {}) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
      return;
    }
    // Built before the fork, as the child may only make system calls.
    std::vector<std::string> environment = setup.environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry = *e;
      const std::string_view name = entry.substr(0, entry.find('='));
      if (std::none_of(setup.environment.begin(), setup.environment.end(),
                       [&](const std::string& set) {
                         return set.substr(0, set.find('=')) == name;
                       })) {
        environment.emplace_back(entry);
      }
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    std::string argv0 = "mirelight";
    argv.push_back(argv0.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(setup.stdinFd >= 0 ? setup.stdinFd : in[0], 0);
      ::dup2(setup.stdoutFd >= 0 ? setup.stdoutFd : out[1], 1);
      ::dup2(setup.stderrFd >= 0 ? setup.stderrFd : err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
        ::close(fd);
      }
      ::signal(SIGPIPE, SIG_DFL);
      if (setup.inChild) {
        setup.inChild();
      }
      ::execve(MIRELIGHT_BINARY, argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    ::fcntl(stdin_, F_SETFL, O_NONBLOCK);
  }

  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }

  pid_t pid() const { return pid_; }

  // Writes all of `data` to the child's standard input, reading its output
  // meanwhile so that neither side blocks. False when the pipe broke.
  bool write(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(stdin_, data.data(), data.size());
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        pump(10, /*waitForStdin=*/true);
      } else if (n < 0 && errno != EINTR) {
        return false;
      }
    }
    return true;
  }

  void closeStdin() {
    if (stdin_ >= 0) {
      ::close(stdin_);
      stdin_ = -1;
    }
  }

  // Reads the child's output until standard output holds `needle` or the
  // time runs out; true when it arrived.
  bool waitForStdout(std::string_view needle, int timeoutMs = 10000) {
    return waitFor([&] { return out.find(needle) != std::string::npos; },
                   timeoutMs);
  }
  bool waitForStderr(std::string_view needle, int timeoutMs = 10000) {
    return waitFor([&] { return err.find(needle) != std::string::npos; },
                   timeoutMs);
  }

  // Reads the child's output until both streams have ended, which they do
  // when it is gone, without closing its standard input; false when the
  // time runs out first.
  bool waitForOutputsToEnd(int timeoutMs = 10000) {
    return waitFor([&] { return stdout_ < 0 && stderr_ < 0; }, timeoutMs);
  }

  void signal(int sig) { ::kill(pid_, sig); }

  // Closes standard input, reads both outputs to their end and reaps the
  // child; SIGKILLs it after `timeoutMs`.
  Ending finish(int timeoutMs = 20000) {
    closeStdin();
    const auto deadline = now() + timeoutMs;
    while ((stdout_ >= 0 || stderr_ >= 0) && now() < deadline) {
      pump(50, /*waitForStdin=*/false);
    }
    Ending ending;
    if (stdout_ >= 0 || stderr_ >= 0) {
      ending.timedOut = true;
      ::kill(pid_, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    if (WIFEXITED(status)) {
      ending.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      ending.signal = WTERMSIG(status);
    }
    return ending;
  }

  std::string out;
  std::string err;

 private:
  static long now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = now() + timeoutMs;
    while (!done()) {
      if (now() >= deadline || (stdout_ < 0 && stderr_ < 0)) {
        return done();
      }
      pump(20, /*waitForStdin=*/false);
    }
    return true;
  }

  // Waits up to `timeoutMs` for output (or room on stdin) and reads what is
  // there.
  void pump(int timeoutMs, bool waitForStdin) {
    pollfd fds[3];
    int n = 0;
    if (stdout_ >= 0) {
      fds[n++] = {stdout_, POLLIN, 0};
    }
    if (stderr_ >= 0) {
      fds[n++] = {stderr_, POLLIN, 0};
    }
    if (waitForStdin && stdin_ >= 0) {
      fds[n++] = {stdin_, POLLOUT, 0};
    }
    if (n == 0 || ::poll(fds, n, timeoutMs) <= 0) {
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].fd == stdin_ || !(fds[i].revents & (POLLIN | POLLHUP))) {
        continue;
      }
      int& fd = fds[i].fd == stdout_ ? stdout_ : stderr_;
      std::string& sink = fds[i].fd == stdout_ ? out : err;
      char buf[65536];
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    }
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
};

// Runs mirelight with `args` and `input` on standard input to its end.
struct RunResult {
  std::string out;
  std::string err;
  Ending ending;
};

inline RunResult runMirelight(const std::vector<std::string>& args,
                              std::string_view input = "",
                              ChildSetup setup = {}) {
  Child child(args, std::move(setup));
  child.write(input);
  RunResult result;
  result.ending = child.finish();
  result.out = std::move(child.out);
  result.err = std::move(child.err);
  return result;
}

// A scratch directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    char dir[] = "/tmp/mirelight-test-XXXXXX";
    path_ = ::mkdtemp(dir) ? dir : "";
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `content` to the file `name` in the directory; returns its path.
  std::string file(const std::string& name, const std::string& content) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace mirelight::testing

#endif  // MIRELIGHT_TESTS_SUPPORT_END_TO_END_H_
