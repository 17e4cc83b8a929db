/*
 * Cuts the bytes of a descriptor into lines, given as views into one growing buffer. next()
 * searches the unscanned bytes for a line feed and calls fill() only when there is none, so fill()
 * may move or replace the buffer: the previous view has expired by then. Once fill() fails, done_
 * stops further reads, and leftover bytes are delivered once unless the line was too long.
 */
#include "main/line_scanner.h"

#include <algorithm>
#include <cstring>

#include "main/io.h"
#include "main/os_error.h"

namespace mirelight {
namespace {

constexpr size_t kInitialBufferSize = 4096;

std::string_view withoutFinalCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

LineScanner::LineScanner(int fd, size_t maxLineSize)
    : fd_(fd), maxLineSize_(maxLineSize) {}

bool LineScanner::next() {
  for (;;) {
    const char* data = buffer_.get();
    if (end_ > scanned_) {
      const void* lf = std::memchr(data + scanned_, '\n', end_ - scanned_);
      if (lf != nullptr) {
        const size_t lfAt = static_cast<const char*>(lf) - data;
        line_ = withoutFinalCR({data + start_, lfAt - start_});
        start_ = scanned_ = lfAt + 1;
        return true;
      }
      // Keeps a long line that arrives in many reads from being searched again from its start.
      scanned_ = end_;
    }
    if (done_) {
      // End of input or a read error: what is left forms one last line.
      if (end_ > start_ && !tooLong_) {
        line_ = withoutFinalCR({data + start_, end_ - start_});
        start_ = end_;
        return true;
      }
      line_ = {};
      return false;
    }
    if (!fill()) {
      done_ = true;
    }
  }
}

bool LineScanner::fill() {
  if (buffer_ == nullptr) {
    capacity_ = std::min(kInitialBufferSize, maxLineSize_);
    buffer_ = std::make_unique<char[]>(capacity_);
  }
  // Move the partial line to the front, then grow if it fills the buffer.
  if (start_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    scanned_ -= start_;
    start_ = 0;
  }
  // The partial line now starts at 0, so a full buffer is one unfinished line. With a limit of 8,
  // seven bytes and a line feed fit, but eight bytes without one end the scan.
  if (end_ == capacity_) {
    if (capacity_ >= maxLineSize_) {
      tooLong_ = true;
      return false;
    }
    const size_t grown = std::min(capacity_ * 2, maxLineSize_);
    auto bigger = std::make_unique<char[]>(grown);
    std::memcpy(bigger.get(), buffer_.get(), end_);
    buffer_ = std::move(bigger);
    capacity_ = grown;
  }
  const ssize_t n = readSome(fd_, buffer_.get() + end_, capacity_ - end_);
  if (n > 0) {
    end_ += static_cast<size_t>(n);
    return true;
  }
  // At end of input n is 0, which leaves readError_ at 0.
  readError_ = static_cast<int>(-n);
  return false;
}

std::string LineScanner::errorText(std::string_view inputName) const {
  if (tooLong_) {
    return "line scanner: token too long";
  }
  if (readError_ != 0) {
    return osErrorText("read", inputName, readError_);
  }
  return "";
}

}  // namespace mirelight
