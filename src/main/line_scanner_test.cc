#include "main/line_scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace mirelight {
namespace {

std::vector<std::string> scanAll(LineScanner& scanner) {
  std::vector<std::string> lines;
  while (scanner.next()) {
    // Copied, because the next call of next() may move the bytes under the view.
    lines.emplace_back(scanner.line());
  }
  return lines;
}

// A pipe whose write end is fed by a thread in the given pieces.
class FedPipe {
 public:
  explicit FedPipe(std::vector<std::string> pieces) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    readFd_ = fds[0];
    // A pipe holds a limited amount, so writing large input before anyone reads would block; the
    // thread writes while the scanner reads.
    writer_ = std::thread([fd = fds[1], pieces = std::move(pieces)] {
      for (const std::string& piece : pieces) {
        EXPECT_EQ(::write(fd, piece.data(), piece.size()),
                  static_cast<ssize_t>(piece.size()));
      }
      ::close(fd);
    });
  }
  ~FedPipe() {
    // Joined before the close, since writing to a pipe with no reader raises SIGPIPE. The join
    // waits until the pipe has taken every piece, so a test that stops reading early must feed
    // little.
    writer_.join();
    ::close(readFd_);
  }
  int fd() const { return readFd_; }

 private:
  int readFd_;
  std::thread writer_;
};

TEST(LineScannerTest, DeliversLineBeforeInputEnds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "ab", 2), 2);
  ASSERT_EQ(::write(fds[1], "c\r\nd", 4), 4);
  LineScanner scanner(fds[0]);
  // The write end is still open: the line must come without waiting for EOF.
  ASSERT_TRUE(scanner.next());
  EXPECT_EQ(scanner.line(), "abc");
  ::close(fds[1]);
  ASSERT_TRUE(scanner.next());
  EXPECT_EQ(scanner.line(), "d");
  EXPECT_FALSE(scanner.next());
  EXPECT_EQ(scanner.errorText("/dev/stdin"), "");
  ::close(fds[0]);
}

// In the last case the first 8-byte read gives "a", "b" and the partial "1234"; the next read adds
// "5678", which fills the buffer with no line feed, so "c" is never delivered.
TEST(LineScannerTest, LimitCountsCarriageReturnButNotLineFeed) {
  const struct {
    std::string input;
    std::vector<std::string> lines;
    bool tooLong;
  } cases[] = {
      {"1234567\n", {"1234567"}, false},
      {"123456\r\n", {"123456"}, false},
      {"1234567", {"1234567"}, false},
      {"12345678\n", {}, true},
      {"1234567\r\n", {}, true},
      {"12345678", {}, true},
      {"a\nb\n12345678\nc\n", {"a", "b"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    FedPipe pipe({c.input});
    LineScanner scanner(pipe.fd(), /*maxLineSize=*/8);
    EXPECT_EQ(scanAll(scanner), c.lines);
    EXPECT_EQ(scanner.tooLong(), c.tooLong);
  }
}

TEST(LineScannerTest, ReadErrorComesAfterNoLine) {
  // A directory opens for reading, but read(2) on it fails, so the error comes with no bytes
  // before it.
  const int fd = ::open("/", O_RDONLY);
  LineScanner scanner(fd);
  EXPECT_FALSE(scanner.next());
  EXPECT_EQ(scanner.errorText("/"), "read /: is a directory");
  ::close(fd);
}

// A scanner that reads from a function: the bytes read before a failed read
// are delivered as the last line, and the error ends reading.
TEST(LineScannerTest, ReadsFromAFunctionUntilItFails) {
  struct Reads {
    std::vector<std::string> pieces{"one\ntw", "o\r\nthr", "ee"};
    size_t next = 0;
  } reads;
  LineScanner scanner(
      [](void* context, char* buffer, size_t size) -> ssize_t {
        Reads& r = *static_cast<Reads*>(context);
        if (r.next == r.pieces.size()) {
          return -EIO;
        }
        const std::string& piece = r.pieces[r.next++];
        EXPECT_LE(piece.size(), size);
        piece.copy(buffer, piece.size());
        return static_cast<ssize_t>(piece.size());
      },
      &reads);
  std::vector<std::string> lines;
  while (scanner.next()) {
    lines.emplace_back(scanner.line());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(scanner.readError(), EIO);
  EXPECT_EQ(scanner.errorText("in"), "read in: input/output error");
}

// The lines of `input` by the plain rules: split at every line feed, no
// line after a final line feed, one carriage return dropped at each end.
std::vector<std::string> referenceLines(const std::string& input) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < input.size()) {
    size_t lf = input.find('\n', start);
    if (lf == std::string::npos) {
      lf = input.size();
    }
    std::string line = input.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
    // Without a final line feed lf is the input size, so start passes the end and the loop stops.
    start = lf + 1;
  }
  return lines;
}

// Random lines in random pieces come back exactly, across buffer growth.
TEST(LineScannerTest, RandomPiecesReassemble) {
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    std::string input;
    const int lineCount = rng() % 40;
    for (int i = 0; i < lineCount; ++i) {
      // About a third of the lines may reach 19,999 bytes, which takes the buffer from 4,096 up to
      // 32,768 and stays below the default limit, so tooLong() must remain false.
      const size_t length = rng() % 3 == 0 ? rng() % 20000 : rng() % 100;
      for (size_t j = 0; j < length; ++j) {
        input += static_cast<char>(rng() % 5 == 0 ? '\r' : 'a' + rng() % 26);
      }
      if (i + 1 < lineCount || rng() % 2 == 0) {
        input += '\n';
      }
    }
    std::vector<std::string> pieces;
    for (size_t at = 0; at < input.size();) {
      const size_t n = std::min(input.size() - at, size_t{1} + rng() % 9000);
      pieces.push_back(input.substr(at, n));
      at += n;
    }
    FedPipe pipe(pieces);
    LineScanner scanner(pipe.fd());
    EXPECT_EQ(scanAll(scanner), referenceLines(input));
    EXPECT_FALSE(scanner.tooLong());
  }
}

// A read takes what the input has ready, up to 64 KiB: after the first
// line, the lines of the same read are held at once.
TEST(LineScannerTest, OneReadHoldsUpToTheWholeBuffer) {
  std::string input;
  while (input.size() < 60000) {
    input += "line " + std::to_string(input.size()) + "\n";
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  LineScanner scanner(fds[0]);
  ASSERT_TRUE(scanner.next());
  EXPECT_EQ(scanner.line(), "line 0");
  EXPECT_EQ(scanner.heldLines(), std::string_view(input).substr(7));
  ::close(fds[1]);
  ::close(fds[0]);
}

// Random lines in random pieces, taken now by next(), now as held lines
// split here and skipped in parts, come back exactly, in order.
TEST(LineScannerTest, HeldLinesAndNextTakeTurns) {
  std::mt19937 rng(64);
  for (int round = 0; round < 40; ++round) {
    std::string input;
    const int lineCount = static_cast<int>(rng() % 300);
    for (int i = 0; i < lineCount; ++i) {
      const size_t length = rng() % 50 == 0 ? rng() % 65000 : rng() % 100;
      for (size_t j = 0; j < length; ++j) {
        input += static_cast<char>(rng() % 7 == 0 ? '\r' : 'a' + rng() % 26);
      }
      if (i + 1 < lineCount || rng() % 2 == 0) {
        input += '\n';
      }
    }
    std::vector<std::string> pieces;
    for (size_t at = 0; at < input.size();) {
      const size_t n = std::min(input.size() - at, size_t{1} + rng() % 20000);
      pieces.push_back(input.substr(at, n));
      at += n;
    }
    FedPipe pipe(pieces);
    LineScanner scanner(pipe.fd());
    std::vector<std::string> lines;
    while (scanner.next()) {
      lines.emplace_back(scanner.line());
      for (std::string_view held = scanner.heldLines();
           !held.empty() && rng() % 4 != 0; held = scanner.heldLines()) {
        ASSERT_EQ(held.back(), '\n');
        // A random number of whole lines of it.
        size_t take = 0;
        do {
          const size_t end = held.find('\n', take);
          std::string line(held.substr(take, end - take));
          if (!line.empty() && line.back() == '\r') {
            line.pop_back();
          }
          lines.push_back(line);
          take = end + 1;
        } while (take < held.size() && rng() % 3 != 0);
        scanner.skipHeld(take);
      }
    }
    EXPECT_EQ(lines, referenceLines(input));
    EXPECT_FALSE(scanner.tooLong());
  }
}

}  // namespace
}  // namespace mirelight
