// LineScanner: splits a byte stream into lines.
#ifndef MIRELIGHT_MAIN_LINE_SCANNER_H_
#define MIRELIGHT_MAIN_LINE_SCANNER_H_

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace mirelight {

// The longest line is kMaxLineSize - 1 bytes, counted without its line feed.
inline constexpr size_t kMaxLineSize = 65536;

// Reads lines from a file descriptor. A line ends at a line feed, which is
// not part of it, nor is one carriage return right before it; the bytes after
// the last line feed form one last line. Every other byte is kept unchanged.
// The scanner reads only when it holds no complete line, takes what a read
// returns without waiting for more, and never closes the descriptor.
class LineScanner {
 public:
  // The buffer holds `maxLineSize` bytes from the first read on, so that a
  // read takes up to that much of what the input has ready: a 64 KiB read
  // costs a quarter of the time per line of a 4 KiB one.
  explicit LineScanner(int fd, size_t maxLineSize = kMaxLineSize);

  // Where a scanner may read from instead of a descriptor: `read(context,
  // buffer, size)` reads once as readSome does, returning the byte count (at
  // most `size`), 0 at end of input, or minus an error number. For driving
  // the scanner from memory in tests and fuzzing; the program reads a
  // descriptor.
  using ReadFunction = ssize_t (*)(void* context, char* buffer, size_t size);
  LineScanner(ReadFunction read, void* context,
              size_t maxLineSize = kMaxLineSize);

  // Makes the next line current and returns true, or returns false once
  // reading has ended: at end of input, after a read error (the bytes read
  // before it are still delivered as a last line), or when a line fills the
  // whole buffer with no line feed (the too-long error; nothing more is
  // delivered). Interrupted reads are retried; a descriptor in non-blocking
  // mode is waited on.
  bool next();

  // The current line; valid until the next call of next() or skipHeld().
  std::string_view line() const { return line_; }

  // The complete lines read and not yet delivered, each with its line feed
  // (and the carriage return before it, when there is one): the bytes after
  // the current line up to the last line feed read. Empty when there is
  // none. Reads nothing; valid until the next call of next() or skipHeld().
  std::string_view heldLines();

  // Takes the first `bytes` of heldLines(), which end at a line feed, as
  // delivered: next() goes on after them.
  void skipHeld(size_t bytes);

  // The error number of the read that failed, or 0.
  int readError() const { return readError_; }

  // True when reading ended on a line longer than the buffer allows.
  bool tooLong() const { return tooLong_; }

  // The text of the error that ended reading, empty after end of input:
  // "read NAME: DESCRIPTION" or "line scanner: token too long".
  std::string errorText(std::string_view inputName) const;

 private:
  // Reads once into the free room after end_; false at end of input or on
  // an error.
  bool fill();

  int fd_ = -1;
  ReadFunction read_ = nullptr;
  void* context_ = nullptr;
  size_t maxLineSize_;
  std::unique_ptr<char[]> buffer_;
  size_t start_ = 0;  // first byte not yet delivered
  // One past the last line feed that heldLines() found; the lines before it
  // are delivered first.
  size_t heldEnd_ = 0;
  // [max(start_, heldEnd_), scanned_) holds no line feed.
  size_t scanned_ = 0;
  size_t end_ = 0;     // one past the last byte read
  bool done_ = false;  // no more reads: end of input, error or too long
  int readError_ = 0;
  bool tooLong_ = false;
  std::string_view line_;
};

}  // namespace mirelight

#endif  // MIRELIGHT_MAIN_LINE_SCANNER_H_
